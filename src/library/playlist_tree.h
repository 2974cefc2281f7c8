// Flattening the playlist tree of a library export into display order.
#pragma once

#include <string>
#include <vector>

#include "library/playlist.h"

namespace library {

// One playlist as read from the document, before it is placed in the tree.
struct Node {
    Playlist playlist;           // name, tracks and folder flag; depth is set when placed
    std::string persistent_id;   // empty when the document gives none
    std::string parent_id;       // empty when the document gives none
};

// Places every node not yet visited whose `parent_id` equals `id`, in node order, at
// `depth`, each followed at once by its own descendants. Marks placed nodes visited.
// Iterative: a deep chain of folders costs heap, not stack.
void walk(std::vector<Node>& nodes, const std::string& id, std::size_t depth, std::vector<Playlist>& out,
          std::vector<bool>& visited);

// Return: the playlists in display order: each top-level node (no parent id, or a parent
// id that names no node) in document order, followed directly by its descendants.
// Nodes whose chain of parents never reaches a top-level node are left out; a node is
// placed at most once. The nodes' playlists are moved out.
std::vector<Playlist> flatten(std::vector<Node>& nodes);

}  // namespace library
