#pragma once
// The transcripts list's own read. The list page refreshes every few seconds; reading every
// column of every transcript for that (word lists of a megabyte each, peaks, usage logs) costs
// seconds and hundreds of megabytes per refresh with a real archive. This read returns only
// the fields the list shows, and a store version so that a refresh of an unchanged store is one
// small call.

#include <optional>
#include <string>
#include <string_view>

namespace qeb::store {

// A text that changes whenever any connection (this process or another) has committed a change
// to the database since the last call, or the database file was replaced. Equal texts mean
// nothing was written in between.
std::string store_version();

// {"version": <store_version()>, "transcripts": [...] } with one summary per transcript, newest
// first; "transcripts" is null when `known_version` equals the current version.
//
// A summary holds id, filename, status, createdAt, errorMessage, duration, fileUrl,
// sourceFilePath, wordCountInitial, wordCountFinal, stepResults, channelFiles, chunkProgress,
// totalAiCostUsd, totalInputTokens and totalOutputTokens, with the record's types. A row whose
// stored values do not fit those types still appears: the unfit values as null and "rowProblem"
// naming them, so one damaged row never hides the others.
std::string get_transcript_list_json(std::optional<std::string_view> known_version);

}  // namespace qeb::store
