// Domain errors that the storage raises in place of a driver's own: the rest of the server knows these
// two, never a driver's codes.

/** The write collides with what is stored (a unique name or key already taken, a concurrent change). */
export class StorageConflict extends Error {
  override readonly name = "StorageConflict";
}

/** The write names a record that is not there (anymore). */
export class StorageNotFound extends Error {
  override readonly name = "StorageNotFound";
}

/** The database cannot be reached (down, restarting, out of connections); nothing of the unit was kept. */
export class StorageUnavailable extends Error {
  override readonly name = "StorageUnavailable";
}
