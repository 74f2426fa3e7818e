// The yardstick for the delivery benchmark: a bare Socket.IO 4 server on plain node:http that takes the
// same send request and broadcasts the same `message:new` payload to the same chat rooms, with no
// database, no token check and no framework. Whatever the real server spends beyond this is its own.
//
// Run by bench/deliver.ts as a separate process (its CPU is measured apart from the clients):
//   node --import tsx bench/baseline.ts <port>
import { randomBytes } from "node:crypto";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { Server } from "socket.io";
import type { Message } from "@ombrix/protocol";

interface BenchUser {
  token: string;
  userId: string;
  name: string;
  chatIds: string[];
}

const port = Number(process.argv[2]);
const users = new Map<string, BenchUser>();
const seqs = new Map<string, number>();

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const parts: Buffer[] = [];
    req.on("data", (chunk: Buffer) => parts.push(chunk));
    req.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
    req.on("error", reject);
  });
}

function answer(res: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(status, { "content-type": "application/json; charset=utf-8", "content-length": Buffer.byteLength(text) });
  res.end(text);
}

const http = createServer((req, res) => {
  void handle(req, res).catch((error: unknown) => answer(res, 500, { message: String(error) }));
});
const io = new Server(http, { path: "/socket.io/", serveClient: false, maxHttpBufferSize: 64 * 1024 });

const SEND = /^\/api\/chats\/([^/]+)\/messages$/;

async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
  const url = req.url ?? "/";
  if (req.method === "GET" && url === "/api/health") return answer(res, 200, { database: true });
  if (req.method === "POST" && url === "/bench/setup") {
    for (const user of JSON.parse(await readBody(req)) as BenchUser[]) users.set(user.token, user);
    return answer(res, 200, { users: users.size });
  }
  const send = req.method === "POST" ? SEND.exec(url) : null;
  const chatId = send?.[1];
  if (!chatId) return answer(res, 404, { message: "not found" });
  const sender = users.get(req.headers.authorization?.slice("Bearer ".length) ?? "");
  if (!sender) return answer(res, 401, { message: "unknown token" });
  const body = JSON.parse(await readBody(req)) as { clientId: string; text: string };
  const seq = (seqs.get(chatId) ?? 0) + 1;
  seqs.set(chatId, seq);
  const message: Message = {
    id: randomBytes(15).toString("base64url"),
    chatId,
    seq,
    senderId: sender.userId,
    senderName: sender.name,
    type: "text",
    text: body.text.trim(),
    createdAt: new Date().toISOString(),
    editedAt: null,
    deletedAt: null,
    clientId: body.clientId,
    replyTo: null,
    forwardedFrom: null,
    attachments: [],
    reactions: [],
    readCount: 0,
    pinnedAt: null,
    system: false,
  };
  io.to(`chat:${chatId}`).emit("message:new", { chatId, message });
  answer(res, 201, { message });
}

io.use((socket, next) => {
  const user = users.get(String((socket.handshake.auth as { token?: unknown }).token));
  if (!user) return next(new Error("unauthorized"));
  socket.data.user = user;
  next();
});

io.on("connection", (socket) => {
  const user = socket.data.user as BenchUser;
  void socket.join([`user:${user.userId}`, ...user.chatIds.map((id) => `chat:${id}`)]);
  socket.emit("ready", { chatIds: user.chatIds });
});

// As long as Fastify keeps idle connections, so neither side reconnects more than the other.
http.keepAliveTimeout = 72_000;
http.listen(port, "127.0.0.1");
process.once("SIGTERM", () => {
  io.close();
  http.close(() => process.exit(0));
});
