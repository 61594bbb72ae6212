/*
 * Starts a command-line tool through GLib's GSubprocess, waits for it and translates the outcome
 * into a ToolRun. A run either fails to start, which sets only start_errno, or is waited for and
 * then yields an exit code or a signal. A ToolStop wraps a GCancellable: cancelling it ends the
 * wait, after which run_tool itself kills the child and waits again to reap it. local_input
 * prepares the path argument and is called by whoever builds the argument list.
 */
#include "audio/tool_run.hpp"

#include <gio/gio.h>

#include <cerrno>

#include "core/error.hpp"
#include "core/files.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

namespace qeb::audio {

namespace {

// GLib reports a failed start as a GSpawnError; callers need the errno behind it to write the
// system error text ("No such file or directory (os error 2)").
int spawn_error_to_errno(const GError* error) {
    // The answer must never be 0, because ToolRun reads 0 as "started"; errors from other domains
    // therefore become EIO.
    if (error == nullptr || error->domain != G_SPAWN_ERROR) return EIO;
    switch (error->code) {
        case G_SPAWN_ERROR_FORK: return EAGAIN;
        case G_SPAWN_ERROR_READ: return EIO;
        case G_SPAWN_ERROR_CHDIR: return ENOENT;
        case G_SPAWN_ERROR_ACCES: return EACCES;
        case G_SPAWN_ERROR_PERM: return EPERM;
        case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
        case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
        case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
        case G_SPAWN_ERROR_NOENT: return ENOENT;
        case G_SPAWN_ERROR_NOMEM: return ENOMEM;
        case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
        case G_SPAWN_ERROR_LOOP: return ELOOP;
        case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
        case G_SPAWN_ERROR_IO: return EIO;
        case G_SPAWN_ERROR_NFILE: return ENFILE;
        case G_SPAWN_ERROR_MFILE: return EMFILE;
        case G_SPAWN_ERROR_INVAL: return EINVAL;
        case G_SPAWN_ERROR_ISDIR: return EISDIR;
        case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
        default: return EIO;
    }
}

// Takes over the caller's reference and releases it, so the GBytes must not be used afterwards.
// The size is passed along, so output containing zero bytes is copied whole.
std::string bytes_to_string(GBytes* bytes) {
    if (bytes == nullptr) return {};
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    std::string text(static_cast<const char*>(data), size);
    g_bytes_unref(bytes);
    return text;
}

}  // namespace

ToolStop::ToolStop() : cancellable_(g_cancellable_new()) {}
ToolStop::~ToolStop() { g_object_unref(static_cast<GCancellable*>(cancellable_)); }
// A cancelled GCancellable stays cancelled and nothing here resets it, which is why a run started
// after stop() ends as well.
void ToolStop::stop() { g_cancellable_cancel(static_cast<GCancellable*>(cancellable_)); }
bool ToolStop::stopped() const { return g_cancellable_is_cancelled(static_cast<GCancellable*>(cancellable_)); }

std::string ToolRun::exit_code_text() const {
    if (exit_code) return "Some(" + std::to_string(*exit_code) + ")";
    return "None";
}

std::string ToolRun::start_error_text() const { return qeb::os_error_text(start_errno); }

ToolRun run_tool(std::string_view program, const std::vector<std::string>& args, RunMode mode, ToolStop* stop) {
    ToolRun result;
    GCancellable* cancellable = stop ? static_cast<GCancellable*>(stop->cancellable()) : nullptr;

    // argv holds bare pointers into these strings, so the vector is filled completely before the
    // first pointer is taken and must not change until the spawn. The copy also ends the program
    // name with a zero byte, which a string_view does not promise.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.emplace_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<const gchar*> argv;
    argv.reserve(owned.size() + 1);
    for (const auto& a : owned) argv.push_back(a.c_str());
    // GLib finds the end of the list by this null pointer.
    argv.push_back(nullptr);

    GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE;
    if (mode == RunMode::Captured) {
        flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE);
    }
    // A launcher per run: it copies the environment (and so PATH) as it is now.
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    g_subprocess_launcher_set_stdin_file_path(launcher, "/dev/null");

    GError* error = nullptr;
    GSubprocess* proc = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (proc == nullptr) {
        result.start_errno = spawn_error_to_errno(error);
        g_clear_error(&error);
        return result;
    }

    if (mode == RunMode::Captured) {
        // Drains both pipes at once: reading one to its end first deadlocks once the child
        // fills the other pipe's buffer.
        GBytes* out = nullptr;
        GBytes* err = nullptr;
        if (!g_subprocess_communicate(proc, nullptr, cancellable, &out, &err, &error)) {
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                result.stopped = true;
                g_subprocess_force_exit(proc);
            }
            g_clear_error(&error);
            // Waits without the cancellable: it is already cancelled after a stop and would end
            // this wait at once. The exit queries below are only allowed once the child has been
            // waited for. After an error other than a stop the child is not killed, so this lasts
            // until it ends by itself.
            g_subprocess_wait(proc, nullptr, nullptr);
        }
        result.out = bytes_to_string(out);
        result.err = bytes_to_string(err);
    } else {
        if (!g_subprocess_wait(proc, cancellable, &error)) {
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                result.stopped = true;
                // Reaped before returning: the caller may remove the program's files next.
                g_subprocess_force_exit(proc);
                g_subprocess_wait(proc, nullptr, nullptr);
            }
            g_clear_error(&error);
        }
    }

    // A killed run normally shows signal 9 and no exit code. A program that finished just before
    // the kill keeps its own code, so `stopped` can be set together with exit code 0; callers that
    // care should look at `stopped` first.
    if (g_subprocess_get_if_exited(proc)) {
        result.exit_code = g_subprocess_get_exit_status(proc);
    } else if (g_subprocess_get_if_signaled(proc)) {
        result.term_signal = g_subprocess_get_term_sig(proc);
    }
    g_object_unref(proc);
    return result;
}

std::string local_input(const std::string& path) {
    const qeb::InputFile in = qeb::open_input_file(path);
    if (in.err == EISDIR || in.err == qeb::kNotRegularFile)
        throw qeb::Error("Not a regular file: " + qeb::lossy_utf8(path));
    // The argument keeps the path's bytes as given, so the tool opens that very file; only the
    // message above is converted to valid UTF-8.
    return "file:" + path;
}

}  // namespace qeb::audio
