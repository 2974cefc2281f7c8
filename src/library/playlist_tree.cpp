// Flattening the playlist tree: each playlist followed directly by its descendants.
#include "library/playlist_tree.h"

#include <unordered_map>
#include <unordered_set>

namespace library {

namespace {

// Children of each parent id, in document order.
using ChildIndex = std::unordered_map<std::string_view, std::vector<std::size_t>>;

ChildIndex index_children(const std::vector<Node>& nodes) {
    ChildIndex children;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].parent_id.empty()) children[nodes[i].parent_id].push_back(i);
    }
    return children;
}

// Places the unvisited children of `id` at `depth`, each followed by its descendants.
// Equivalent to a recursive walk over the node list, but with an explicit stack.
void walk_indexed(std::vector<Node>& nodes, const ChildIndex& children, const std::string& id, std::size_t depth,
                  std::vector<Playlist>& out, std::vector<bool>& visited) {
    struct Frame {
        const std::vector<std::size_t>* list;
        std::size_t next;
        std::size_t depth;
    };
    std::vector<Frame> stack;
    auto push = [&](const std::string& parent, std::size_t d) {
        auto it = children.find(parent);
        if (it != children.end()) stack.push_back(Frame{&it->second, 0, d});
    };
    push(id, depth);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.list->size()) {
            stack.pop_back();
            continue;
        }
        std::size_t i = (*top.list)[top.next++];
        if (visited[i]) continue;
        visited[i] = true;
        std::size_t d = top.depth;
        nodes[i].playlist.depth = d;
        out.push_back(std::move(nodes[i].playlist));
        if (!nodes[i].persistent_id.empty()) push(nodes[i].persistent_id, d + 1);  // may move `top`
    }
}

}  // namespace

void walk(std::vector<Node>& nodes, const std::string& id, std::size_t depth, std::vector<Playlist>& out,
          std::vector<bool>& visited) {
    walk_indexed(nodes, index_children(nodes), id, depth, out, visited);
}

std::vector<Playlist> flatten(std::vector<Node>& nodes) {
    std::unordered_set<std::string_view> ids;
    for (const Node& n : nodes) ids.insert(n.persistent_id);
    ChildIndex children = index_children(nodes);
    std::vector<bool> visited(nodes.size(), false);
    std::vector<Playlist> out;
    out.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (visited[i]) continue;
        if (!nodes[i].parent_id.empty() && ids.contains(nodes[i].parent_id)) continue;
        visited[i] = true;
        nodes[i].playlist.depth = 0;
        out.push_back(std::move(nodes[i].playlist));
        if (!nodes[i].persistent_id.empty()) walk_indexed(nodes, children, nodes[i].persistent_id, 1, out, visited);
    }
    return out;
}

}  // namespace library
