#pragma once
// The bulk-analysis worker's body, which App::bulk_start runs on its own thread (loading.cpp).

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "app/app.h"
#include "platform/channels/channel.h"
#include "platform/window/context.h"

namespace app {

// How one file is analysed: analysis::load_with in the program.
using Analyse = std::function<std::expected<analysis::Analysis, std::string>(
    const std::filesystem::path&, const std::optional<analysis::Known>&)>;

// Analyses each of `paths` in turn with no known values and sends (path, memo or none) on `tx`,
// asking for a frame after each, until the list is done, `stop` is found set before a file, or
// nobody reads the results any more. Ends by dropping `tx`, which closes the job, and asking for
// one more frame. Blocking: a worker thread.
void run_bulk(const std::vector<std::filesystem::path>& paths, platform::Sender<BulkResult> tx,
              const std::shared_ptr<std::atomic<bool>>& stop, const platform::Repainter& repaint,
              const Analyse& analyse);

}  // namespace app
