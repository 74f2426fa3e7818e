// The server's layering, checked by the test command (`npx depcruise src`):
//   routes (HTTP only) -> services -> storage (the only place with SQL and the driver).
const DOMAINS = "(auth|users|chats|messages|files|realtime)";

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "storage-imports-no-domain",
      comment: "The storage knows nothing of the server above it: only its own modules and packages.",
      severity: "error",
      from: { path: "^src/storage/" },
      to: { path: "^src/", pathNot: "^src/storage/" },
    },
    {
      name: "driver-only-in-storage",
      comment: "Only the storage talks to the database driver.",
      severity: "error",
      from: { pathNot: "^src/storage/" },
      to: { path: "node_modules/better-sqlite3/" },
    },
    {
      name: "routes-never-reach-storage",
      comment: "Routes speak HTTP and call services; data access is the services' business.",
      severity: "error",
      from: { path: "/routes\\.ts$" },
      to: { path: "^src/storage/" },
    },
    {
      name: "domains-meet-through-services",
      comment: "A domain folder reaches another only through that folder's service.ts.",
      severity: "error",
      from: { path: `^src/${DOMAINS}/` },
      to: { path: `^src/${DOMAINS}/`, pathNot: ["^src/$1/", `^src/${DOMAINS}/service\\.ts$`] },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { exportsFields: ["exports"], conditionNames: ["import", "require", "node", "default"], extensions: [".ts", ".js"] },
  },
};
