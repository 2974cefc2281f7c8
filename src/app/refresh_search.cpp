#include "app/frame_steps.h"
#include "library/refilter.h"

namespace app {

void refresh_search(App& app) {
    if (!app.filter_dirty) return;
    library::refilter(app.library ? &*app.library : nullptr, app.search, app.selected_playlist, app.filtered);
    app.filter_dirty = false;
}

}  // namespace app
