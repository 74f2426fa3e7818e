import { t } from "@lingui/core/macro";
import { getApiBase } from "./apiBase";
import { CSRF_HEADER, readCsrfToken } from "./csrf";
import { ApiError, errorFromBody } from "./errors";
import { accessToken } from "./tokens";
import { renewAfterUnauthorized } from "./client";
import { activeLanguage } from "../i18n/switch";
import type { UploadResult } from "@ombrix/protocol";

export interface UploadHandle {
  promise: Promise<UploadResult>;
  abort: () => void;
}

function uploadQuery(chatId?: string, durationSec?: number): string {
  const query = new URLSearchParams();
  if (chatId) query.set("chatId", chatId);
  // Halves round upward, as Math.round does.
  if (durationSec !== undefined && Number.isFinite(durationSec)) query.set("durationSec", String(Math.round(durationSec)));
  const text = query.toString();
  return text ? `?${text}` : "";
}

function hasAttachment(body: unknown): body is UploadResult {
  return typeof body === "object" && body !== null && Boolean((body as { attachment?: unknown }).attachment);
}

interface UploadAnswer {
  status: number;
  text: string;
}

const abortedError = () => new ApiError(t`Загрузка отменена`, 0, "ABORTED");

/** One transfer: the answer of any status, or ApiError for a transport failure or an abort. */
function transfer(
  url: string,
  file: Blob & { name?: string },
  token: string | null,
  onProgress: ((percent: number) => void) | undefined,
  started: (xhr: XMLHttpRequest) => void,
): Promise<UploadAnswer> {
  return new Promise<UploadAnswer>((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    started(xhr);
    xhr.open("POST", url);
    xhr.withCredentials = true;
    xhr.setRequestHeader("Accept-Language", activeLanguage());
    if (token) xhr.setRequestHeader("Authorization", `Bearer ${token}`);
    const csrf = readCsrfToken();
    if (csrf !== null) xhr.setRequestHeader(CSRF_HEADER, csrf);

    if (onProgress) {
      xhr.upload.onprogress = (event) => {
        if (event.lengthComputable && event.total > 0) onProgress(Math.round((event.loaded / event.total) * 100));
      };
    }
    xhr.onload = () => resolve({ status: xhr.status, text: xhr.responseText });
    xhr.onerror = () => reject(new ApiError(t`Сеть недоступна во время загрузки`, 0));
    xhr.onabort = () => reject(abortedError());

    const form = new FormData();
    form.append("file", file, file.name || "file");
    xhr.send(form);
  });
}

function uploadResult({ status, text }: UploadAnswer): UploadResult {
  let body: unknown = null;
  try {
    body = text ? (JSON.parse(text) as unknown) : null;
  } catch {
    throw new ApiError(t`Некорректный ответ сервера при загрузке`, status);
  }
  if (status >= 200 && status <= 299 && hasAttachment(body)) return body;
  throw errorFromBody(body, status, t`Не удалось загрузить файл (${status})`);
}

/**
 * Uploads one file as multipart with progress in whole percent. An expired access token is renewed
 * once and the file sent again, as for every other call.
 */
export function uploadFile(
  file: Blob & { name?: string },
  chatId?: string,
  onProgress?: (percent: number) => void,
  durationSec?: number,
): UploadHandle {
  const url = `${getApiBase()}/files${uploadQuery(chatId, durationSec)}`;
  let current: XMLHttpRequest | null = null;
  let aborted = false;
  const started = (xhr: XMLHttpRequest) => {
    current = xhr;
  };

  const run = async (): Promise<UploadResult> => {
    const token = accessToken.get();
    let answer = await transfer(url, file, token, onProgress, started);
    if (answer.status === 401) {
      await renewAfterUnauthorized(token);
      if (aborted) throw abortedError();
      answer = await transfer(url, file, accessToken.get(), onProgress, started);
    }
    return uploadResult(answer);
  };

  return {
    promise: run(),
    abort: () => {
      aborted = true;
      current?.abort();
    },
  };
}
