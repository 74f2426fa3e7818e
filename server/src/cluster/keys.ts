/** Keys of this server in a Redis that may be shared with other software start with this. */
export const KEY_PREFIX = "ombrix:";
