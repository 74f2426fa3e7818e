import {
  QueryClient,
  type InferDataFromTag,
  type InvalidateOptions,
  type InvalidateQueryFilters,
  type Query,
  type QueryClientConfig,
  type QueryFunction,
  type QueryFunctionContext,
  type QueryKey,
  type SetDataOptions,
  type Updater,
} from "@tanstack/react-query";

type DistributiveNoInfer<T> = T extends unknown ? NoInfer<T> : never;

type Rewrite = (data: unknown) => unknown;

/** What happened to an entry while one of its fetches ran. */
interface FetchJournal {
  /** Functional writes, replayed in order onto the fetch's answer. */
  writes: Rewrite[];
  /** A plain value was written or the entry was invalidated: the answer may be older, so fetch once more. */
  again: boolean;
}

/**
 * Merges what only the client has (for example messages still being sent) from the cached data into a
 * fetched answer. Gives the answer unchanged when it has nothing to add.
 */
export type CarryOver = (queryKey: QueryKey, fetched: unknown, cached: unknown) => unknown;

/**
 * The cache with two guarantees a plain client lacks where fetches and direct writes interleave:
 * a write made while a fetch of the same entry runs is not lost when that fetch answers (functional
 * writes are replayed onto the answer, other writes cause one more fetch), and an invalidation joins a
 * running fetch instead of cancelling it, then fetches once more after it.
 */
export class GuardedQueryClient extends QueryClient {
  readonly #journals = new Map<Query, Set<FetchJournal>>();
  readonly #carryOver: CarryOver;

  constructor(config: QueryClientConfig = {}, carryOver: CarryOver = (_, fetched) => fetched) {
    super(config);
    this.#carryOver = carryOver;
    const queries = this.getDefaultOptions().queries ?? {};
    this.setDefaultOptions({
      ...this.getDefaultOptions(),
      queries: {
        ...queries,
        // The library's hook around every fetch (all pages of an infinite query at once).
        persister: ((fn: QueryFunction, context: QueryFunctionContext, query: Query) =>
          this.#journaledFetch(fn, context, query)) as never,
      },
    });
  }

  async #journaledFetch(fn: QueryFunction, context: QueryFunctionContext, query: Query): Promise<unknown> {
    const journal: FetchJournal = { writes: [], again: false };
    let open = this.#journals.get(query);
    if (!open) this.#journals.set(query, (open = new Set()));
    open.add(journal);
    try {
      let data = await fn(context);
      for (const write of journal.writes) {
        const next = write(data);
        if (next !== undefined) data = next;
      }
      data = this.#carryOver(query.queryKey, data, query.state.data);
      if (journal.again) {
        // After the answer is stored; joins whatever fetch runs by then.
        setTimeout(() => void this.invalidateQueries({ queryKey: query.queryKey, exact: true }), 0);
      }
      return data;
    } finally {
      open.delete(journal);
      if (open.size === 0) this.#journals.delete(query);
    }
  }

  #journalsOf(queryKey: QueryKey): Iterable<FetchJournal> {
    const query = this.getQueryCache().find({ queryKey, exact: true });
    return (query && this.#journals.get(query)) ?? [];
  }

  override setQueryData<
    TQueryFnData = unknown,
    TTaggedQueryKey extends QueryKey = QueryKey,
    TInferredQueryFnData = InferDataFromTag<TQueryFnData, TTaggedQueryKey>,
  >(
    queryKey: TTaggedQueryKey,
    updater: Updater<
      InferDataFromTag<NoInfer<TQueryFnData>, TTaggedQueryKey> | undefined,
      DistributiveNoInfer<TInferredQueryFnData> | undefined
    >,
    options?: SetDataOptions,
  ): NoInfer<TInferredQueryFnData> | undefined {
    const result = super.setQueryData<TQueryFnData, TTaggedQueryKey, TInferredQueryFnData>(queryKey, updater, options);
    for (const journal of this.#journalsOf(queryKey)) {
      if (typeof updater === "function") journal.writes.push(updater as Rewrite);
      else journal.again = true;
    }
    return result;
  }

  override invalidateQueries<TTaggedQueryKey extends QueryKey = QueryKey>(
    filters?: InvalidateQueryFilters<TTaggedQueryKey>,
    options: InvalidateOptions = {},
  ): Promise<void> {
    for (const query of this.getQueryCache().findAll(filters)) {
      for (const journal of this.#journals.get(query) ?? []) journal.again = true;
    }
    return super.invalidateQueries(filters, { cancelRefetch: false, ...options });
  }
}
