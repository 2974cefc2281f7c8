/*
 * Recomputes the filtered track list only when it is flagged dirty, then clears the flag.
 */
#include "app/frame_steps.h"
#include "library/refilter.h"

namespace app {

void App::refilter() {
    library::refilter(library ? &*library : nullptr, search, selected_playlist, filtered);
    filter_dirty = false;
}

void refresh_search(App& app) {
    if (app.filter_dirty) app.refilter();
}

}  // namespace app
