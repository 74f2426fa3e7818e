import { Trans, useLingui } from "@lingui/react/macro";
import { Component, lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { CloudOff } from "lucide-react";
import { useAppStore } from "../../core/store";
import { Button } from "./Button";
import { EmptyState } from "./EmptyState";

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

/** Screens whose code failed to load; a retry loads them afresh. */
const failedScreens = new Set<() => void>();

/** Loads again every screen whose code could not be loaded. */
export function retryFailedScreens(): void {
  const renewals = [...failedScreens];
  failedScreens.clear();
  for (const renew of renewals) renew();
}

/**
 * A screen whose code loads the first time it is drawn. A load that failed (no network, server
 * down) is not remembered as the screen's answer: after `retryFailedScreens` it is tried again.
 */
export function onDemand<P extends object>(load: Loader<P>): ComponentType<P> {
  let Screen: ComponentType<P>;
  const renew = () => {
    Screen = lazy(() =>
      load().catch((error: unknown) => {
        failedScreens.add(renew);
        throw error;
      }),
    ) as unknown as ComponentType<P>;
  };
  renew();
  return function OnDemand(props: P) {
    return <Screen {...props} />;
  };
}

interface BoundaryProps {
  children: ReactNode;
  /** Shown while the code loads; nothing by default. */
  fallback?: ReactNode;
  /** Where the notice stands: a pane by default; a panel, a dialog or the whole page. */
  className?: string;
  /** Offered beside the retry where the region can be left (a dialog). */
  onClose?: () => void;
}

/**
 * Holds a region that loads on demand: its waiting state, and instead of a blank page a notice with
 * a retry when the load failed. The retry also runs by itself once the server answers again.
 */
export class LoadBoundary extends Component<BoundaryProps, { failed: boolean }> {
  override state = { failed: false };
  private stopWatching: (() => void) | undefined;

  static getDerivedStateFromError() {
    return { failed: true };
  }

  override componentDidMount() {
    this.stopWatching = useAppStore.subscribe((state, previous) => {
      if (this.state.failed && state.connection === "online" && previous.connection !== "online") this.retry();
    });
  }

  override componentWillUnmount() {
    this.stopWatching?.();
  }

  retry = () => {
    retryFailedScreens();
    this.setState({ failed: false });
  };

  override render() {
    if (this.state.failed) {
      return <LoadFailed className={this.props.className} onRetry={this.retry} onClose={this.props.onClose} />;
    }
    return <Suspense fallback={this.props.fallback ?? null}>{this.props.children}</Suspense>;
  }
}

/** What a region that could not be loaded shows instead. */
function LoadFailed({ className, onRetry, onClose }: { className?: string; onRetry: () => void; onClose?: () => void }) {
  const { t } = useLingui();
  return (
    <div className={className ?? "qz-load-failed"} role="alert">
      <EmptyState
        icon={<CloudOff size={22} />}
        title={t`Не удалось загрузить раздел`}
        description={t`Нет связи с сервером. Раздел откроется, как только связь восстановится.`}
        action={
          <div className="qz-load-failed__actions">
            <Button variant="secondary" size="sm" onClick={onRetry}>
              <Trans>Повторить</Trans>
            </Button>
            {onClose && (
              <Button variant="ghost" size="sm" onClick={onClose}>
                <Trans>Закрыть</Trans>
              </Button>
            )}
          </div>
        }
      />
    </div>
  );
}
