import { hash, verify } from "@node-rs/argon2";
import type { ServerConfig } from "../config.ts";

// The package's default algorithm is Argon2id; only the cost comes from the settings.
export interface PasswordHasher {
  hash(password: string): Promise<string>;
  verify(hashed: string, password: string): Promise<boolean>;
  /** Spends the same effort as a real check when no account matches, so timing reveals nothing. */
  verifyNothing(password: string): Promise<false>;
}

export function passwordHasher(config: ServerConfig): PasswordHasher {
  const options = { memoryCost: config.argon2MemoryKib, timeCost: config.argon2TimeCost, parallelism: 1 };
  let dummy: Promise<string> | null = null;
  return {
    hash: (password) => hash(password, options),
    async verify(hashed, password) {
      try {
        return await verify(hashed, password);
      } catch {
        return false;
      }
    },
    async verifyNothing(password) {
      dummy ??= hash("not a real password 0", options);
      await verify(await dummy, password).catch(() => false);
      return false;
    },
  };
}
