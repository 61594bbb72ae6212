#pragma once
// Helpers for the packages tests: temporary project roots (shared with the store tests), running
// outside tools, files, and archives crafted byte by byte (data/craft_zip.py).

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/store_test_support.hpp"

namespace qeb::packages::testing {

using store::testing::ProcessResult;
using store::testing::ProjectRootTest;
using store::testing::read_file;
using store::testing::run_process;

void write_file(const std::filesystem::path& p, std::string_view bytes);

// Whether a program is on PATH (outside tools are installed by the setup script; a test that
// needs a missing one is skipped rather than failed).
bool have_tool(const std::string& name);

// The system's Python (a shim on PATH can add seconds to every start).
std::string python3();

// Runs data/craft_zip.py with the description {"out": out, "entries": entries}.
void craft_zip(const std::filesystem::path& out, const nlohmann::json& entries);

// A fresh temporary folder, removed with the object.
using TempDir = test_support::TempFolder;

}  // namespace qeb::packages::testing
