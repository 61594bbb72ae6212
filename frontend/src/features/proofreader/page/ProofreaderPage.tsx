// The proofreader: the page of /transcripts/:id. Everything of one transcript lives in one
// per-transcript store created by the mounted page, keyed by the id, so opening another
// transcript starts from nothing.
import { Loader2 } from "lucide-react";
import { useMemo } from "react";
import { Link, useParams } from "react-router";
import { useDesktopApi, useFileUrls } from "@/api/NativeContext";
import { MatterIntelProvider } from "@/features/matter";
import { AudioSyncProvider } from "@/features/playback";
import { ProofreaderStoreProvider } from "../store/hooks";
import type { ProofreaderStore } from "../store/proofreaderStore";
import { useSlice } from "../store/slice";
import { programAudioSources } from "../store/sources";
import { useProofreaderLoading, useProofreaderSession } from "../store/useProofreaderSession";
import { ProofreaderView } from "./ProofreaderView";
import { sampleSource } from "./sampleSource";

export function ProofreaderPage() {
  const { id = "" } = useParams();
  return (
    <section data-page="proofreader" aria-label="proofreader">
      <ProofreaderSession key={id} id={id} />
    </section>
  );
}

/** Runs the store's loading; draws nothing, so what it watches never re-renders the page. */
function Loading({ store }: { store: ProofreaderStore }) {
  useProofreaderLoading(store);
  return null;
}

function ProofreaderSession({ id }: { id: string }) {
  const api = useDesktopApi();
  const files = useFileUrls();
  const deps = useMemo(() => {
    const session = typeof window !== "undefined" ? window.sessionStorage : null;
    return { api, sample: sampleSource, session, ...programAudioSources(files) };
  }, [api, files]);
  const store = useProofreaderSession(id, deps);
  const phase = useSlice(store.record, (s) => (s.loading ? "loading" : !s.transcript || s.loadError ? "error" : "ready"));
  const loadError = useSlice(store.record, (s) => s.loadError);
  const transcript = useSlice(store.record, (s) => s.transcript);

  return (
    <ProofreaderStoreProvider store={store}>
      <Loading store={store} />
      {phase === "loading" && (
        <div className="flex items-center justify-center gap-2 py-24 text-muted-foreground">
          <Loader2 className="size-5 animate-spin" /> Loading transcript…
        </div>
      )}
      {phase === "error" && (
        <section role="alert" className="mx-auto mt-16 max-w-md rounded-lg border border-border bg-card p-6">
          <h1 className="text-lg font-semibold">Error</h1>
          <p className="mt-2 text-sm text-muted-foreground">{loadError ?? "Transcript not found"}</p>
          <Link to="/transcripts" className="mt-4 inline-block text-sm underline">
            Back to Transcripts
          </Link>
        </section>
      )}
      {phase === "ready" && transcript && (
        <MatterIntelProvider transcript={transcript}>
          <AudioSyncProvider key={id}>
            <ProofreaderView />
          </AudioSyncProvider>
        </MatterIntelProvider>
      )}
    </ProofreaderStoreProvider>
  );
}
