#pragma once
// Local copies for upload, and uploads to the AI service's file store.

#include <filesystem>
#include <string>
#include <string_view>

#include "ai/service.hpp"

namespace qeb::ai {

// The folder name inside the system temporary folder.
inline constexpr std::string_view kUploadsFolderName = "qeb_uploads";

// temp_dir()/qeb_uploads, this user's private folder (mode 0700; see private_temp_dir): in a
// shared /tmp another user could otherwise plant the folder or a link and receive the copies of
// court recordings.
// Throws Error("Failed to create uploads directory: {}").
std::filesystem::path uploads_dir();

// Copies `source_path` to "{unix seconds}_{name}" in the uploads folder and returns the copy's
// path as text (invalid UTF-8 replaced). The copy is created exclusively: a clash (two files of
// one name in one second) gives "{secs}_{stem}.1.{ext}", ".2", ... instead of overwriting.
// Only a regular file is copied ("Failed to copy file: not a regular file" for a FIFO or device,
// with nothing written). Errors: "Failed to create uploads directory: {}", "Invalid file path",
// "Failed to copy file: {}".
std::string copy_file_to_uploads(std::string_view source_path);

// Posts the file to {base}/v1/files as multipart part "content" (file name, type
// application/octet-stream) and returns `urls.get` of the reply. The file is opened before
// anything is sent (a regular file only) and streamed from disk. Errors: the store's text, "Replicate token not
// configured", "Failed to read file: {}", "Invalid file name", "HTTP error: {}",
// "File upload failed: {} - {}", "Invalid JSON: {}".
std::string upload_file_to_replicate(const ServiceContext& ctx, std::string_view file_path);

}  // namespace qeb::ai
