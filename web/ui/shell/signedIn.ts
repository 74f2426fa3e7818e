import { lazy } from "react";
import { loadOnce } from "../elements/loading";

/** The signed-in face: the main layout, the cache, the realtime connection and their libraries. */
export const loadSignedIn = loadOnce(() => import("./SignedIn"));

export const SignedIn = lazy(loadSignedIn);
