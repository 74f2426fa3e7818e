import { useCallback, useEffect, useRef, useState } from "react";
import { t } from "@lingui/core/macro";
import { appState } from "../../../core/store";

/** Recordings smaller than this hold no usable sound. */
export const MIN_RECORDING_BYTES = 1200;
export const VOICE_TYPE = "audio/webm";

export interface Recording {
  blob: Blob;
  durationSec: number;
}

interface Active {
  recorder: MediaRecorder;
  stream: MediaStream;
  chunks: Blob[];
  startedAt: number;
  /** False once the recording is abandoned: it is then neither kept nor sent. */
  keep: boolean;
}

/**
 * Voice recording through the microphone: a seconds counter while it runs, and the finished
 * recording handed to `onRecorded`. The microphone is released whenever the recording ends,
 * also when the composer goes away mid-recording (that recording is dropped).
 */
export function useVoiceRecorder(onRecorded: (recording: Recording) => void) {
  const [recording, setRecording] = useState(false);
  const [seconds, setSeconds] = useState(0);
  const active = useRef<Active | null>(null);
  const handler = useRef(onRecorded);
  handler.current = onRecorded;

  useEffect(() => {
    if (!recording) return;
    const timer = setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => clearInterval(timer);
  }, [recording]);

  useEffect(
    () => () => {
      const current = active.current;
      if (!current) return;
      current.keep = false;
      if (current.recorder.state !== "inactive") current.recorder.stop();
      current.stream.getTracks().forEach((track) => track.stop());
    },
    [],
  );

  const start = useCallback(async () => {
    let stream: MediaStream | undefined;
    let recorder: MediaRecorder;
    let type: string;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      type = MediaRecorder.isTypeSupported(VOICE_TYPE) ? VOICE_TYPE : "";
      recorder = type ? new MediaRecorder(stream, { mimeType: type }) : new MediaRecorder(stream);
    } catch {
      stream?.getTracks().forEach((track) => track.stop());
      appState().toast(t`Нет доступа к микрофону`, t`Разрешите доступ в настройках устройства`, "error");
      return;
    }
    const current: Active = { recorder, stream, chunks: [], startedAt: Date.now(), keep: true };
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) current.chunks.push(event.data);
    };
    recorder.onstop = () => {
      current.stream.getTracks().forEach((track) => track.stop());
      if (active.current === current) active.current = null;
      if (!current.keep) return;
      const blob = new Blob(current.chunks, { type: type || VOICE_TYPE });
      if (blob.size < MIN_RECORDING_BYTES) {
        appState().toast(t`Запись слишком короткая`, undefined, "info");
        return;
      }
      const durationSec = Math.max(1, Math.round((Date.now() - current.startedAt) / 1000));
      handler.current({ blob, durationSec });
    };
    active.current = current;
    recorder.start();
    setSeconds(0);
    setRecording(true);
  }, []);

  const stop = useCallback(() => {
    const current = active.current;
    if (current && current.recorder.state !== "inactive") current.recorder.stop();
    setRecording(false);
  }, []);

  return { recording, seconds, start, stop };
}
