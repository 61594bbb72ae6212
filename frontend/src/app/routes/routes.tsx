import type { ReactNode } from "react";
import { isRouteErrorResponse, Link, Navigate, Outlet, useRouteError, type RouteObject } from "react-router";
import { AppLayout } from "@/app/shell/AppLayout";
import { FileDropProvider } from "@/app/shell/FileDropProvider";
import { QebOpenListener } from "@/app/shell/QebOpenListener";
import { ProofreaderPage } from "@/features/proofreader";
import { InterruptedRunsRecovery } from "@/features/runner";
import { EmptyPage } from "./EmptyPage";
import { automationRoutes } from "@/app/testPages/automationRoutes";
import { TranscriptSettingsPage, UserSettingsPage } from "@/features/settings";
import { AccountPage } from "@/features/account";
import { RecipesPage } from "@/features/recipes";
import { AudioPlayerPage } from "@/features/audioPlayer";
import { TranscriptsList } from "@/features/transcripts";

/** True only in the automation build (vite.config.ts); a constant, so the product build drops
 *  the branch it guards and everything only that branch imports. */
declare const __QEB_AUTOMATION__: boolean;

/** What sits around every route: the package listener and the window file drop around the
 *  element with the class "App". */
function AppRoot({ children }: { children?: ReactNode }) {
  return (
    <>
      <QebOpenListener />
      <InterruptedRunsRecovery />
      <FileDropProvider>
        <div className="App">{children === undefined ? <Outlet /> : children}</div>
      </FileDropProvider>
    </>
  );
}

/** A page that failed to render: the error's text and a way back, never a blank window. */
function PageError() {
  const error = useRouteError();
  const text = error instanceof Error ? error.message : isRouteErrorResponse(error) ? error.statusText : String(error);
  return (
    <section role="alert" className="rounded-lg border border-border bg-card p-6 text-card-foreground">
      <h1 className="text-lg font-semibold">This page could not be shown</h1>
      <p className="mt-2 font-mono text-sm break-words text-muted-foreground">{text}</p>
      <Link to="/transcripts" className="mt-4 inline-block text-sm underline">
        Back to the transcripts
      </Link>
    </section>
  );
}

/** There is no catch-all route: an unknown path (the router's 404) shows nothing inside the
 *  application element, not even the frame. Other failures outside the frame are shown. */
function RootError() {
  const error = useRouteError();
  const notFound = isRouteErrorResponse(error) && error.status === 404;
  return <AppRoot>{notFound ? null : <PageError />}</AppRoot>;
}

/** The route table (history paths, no hash part). Every framed page is a child of one layout
 *  route, so moving between them keeps one frame (and the top bar's timers). */
export const appRoutes: RouteObject[] = [
  {
    element: <AppRoot />,
    errorElement: <RootError />,
    children: [
      { path: "/", element: <Navigate to="/transcripts" replace /> },
      { path: "/settings", element: <Navigate to="/settings/transcripts" replace /> },
      {
        element: <AppLayout />,
        errorElement: (
          <AppLayout>
            <PageError />
          </AppLayout>
        ),
        children: [
          { path: "/transcripts", element: <TranscriptsList /> },
          { path: "/transcripts/:id", element: <ProofreaderPage /> },
          { path: "/audio-player/:id", element: <AudioPlayerPage /> },
          { path: "/recipes", element: <RecipesPage /> },
          { path: "/settings/transcripts", element: <TranscriptSettingsPage /> },
          { path: "/settings/user", element: <UserSettingsPage /> },
          { path: "/settings/account", element: <AccountPage /> },
          // Pages for end-to-end runs: only in the automation build, never in the product.
          ...(__QEB_AUTOMATION__ ? automationRoutes : []),
        ],
      },
    ],
  },
];
