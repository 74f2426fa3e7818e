import { mobileShellBridge, type MobileShellServices } from "../host";

/** One service of the shell; throws when the shell does not offer it, callers turn that into a no-op. */
export function shellService<K extends keyof MobileShellServices>(name: K): MobileShellServices[K] {
  const service = mobileShellBridge()?.services?.[name];
  if (!service) throw new Error(`mobile shell service ${name} is unavailable`);
  return service as MobileShellServices[K];
}
