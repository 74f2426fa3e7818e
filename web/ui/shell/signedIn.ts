import { loadOnce } from "../elements/loading";
import { onDemand } from "../elements/onDemand";

/** The signed-in face: the main layout, the cache, the realtime connection and their libraries. */
export const loadSignedIn = loadOnce(() => import("./SignedIn"));

export const SignedIn = onDemand<object>(loadSignedIn);
