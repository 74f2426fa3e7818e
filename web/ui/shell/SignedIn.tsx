import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../../core/cache";
import "../../theme/signed-in.css";
import { exposeForAutomation } from "./automation";
import { MainLayout } from "./MainLayout";

// One cache for the life of the page; it empties itself whenever the account changes.
const queryClient = createQueryClient();
exposeForAutomation(queryClient);

/** The face of a signed-in user, loaded apart from the start-up scripts with its styles and libraries. */
export default function SignedIn() {
  return (
    <QueryClientProvider client={queryClient}>
      <MainLayout />
    </QueryClientProvider>
  );
}
