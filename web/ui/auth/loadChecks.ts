import { loadOnce } from "../elements/loading";

/**
 * The form's checks share the server's rules and their validation library, which the form does not
 * need to be shown: they load apart, once the form is up and at the first submission at the latest.
 */
export const loadChecks = loadOnce(() => import("./checks"));
