/*
 * Checks flatten, which turns Nodes carrying a persistent id and a parent id into Playlists in
 * display order with a depth, and walk, the step that places the unvisited children of one parent
 * id and, after each, its own children.
 */
#include <gtest/gtest.h>

#include "library/playlist_tree.h"

using library::flatten;
using library::Node;

namespace {

// An empty parent id means the node has no parent.
Node node(std::string name, std::string id, std::string parent) {
    Node n;
    n.playlist.name = std::move(name);
    n.persistent_id = std::move(id);
    n.parent_id = std::move(parent);
    return n;
}

// Only name and depth are compared, so expected rows stay short.
std::vector<std::pair<std::string, std::size_t>> names_and_depths(std::vector<Node> nodes) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (auto& p : flatten(nodes)) out.emplace_back(p.name, p.depth);
    return out;
}

using Placed = std::vector<std::pair<std::string, std::size_t>>;

}  // namespace

TEST(PlaylistTree, FlattensInDisplayOrder) {
    struct Case {
        const char* name;
        std::vector<Node> nodes;
        Placed expected;
    };
    // Top-level nodes are those with an empty or unknown parent, in document order, each followed
    // by its children one level deeper. Nodes in a cycle, and anything under them such as Z, are
    // never placed. Ids match by exact bytes, and with duplicate ids the children go under the
    // first. "Other" precedes "Folder" because only top-level nodes set the outer order.
    const Case cases[] = {
        {"flat list keeps document order",
         {node("A", "1", ""), node("B", "", ""), node("C", "3", "")},
         {{"A", 0}, {"B", 0}, {"C", 0}}},
        {"folder, two children and a grandchild",
         {node("Folder", "F", ""), node("Child 1", "C1", "F"), node("Child 2", "C2", "F"), node("Grandchild", "G", "C1")},
         {{"Folder", 0}, {"Child 1", 1}, {"Grandchild", 2}, {"Child 2", 1}}},
        {"children listed before their parent",
         {node("Grandchild", "G", "C1"), node("Child 1", "C1", "F"), node("Other", "O", ""), node("Folder", "F", "")},
         {{"Other", 0}, {"Folder", 0}, {"Child 1", 1}, {"Grandchild", 2}}},
        {"unknown parent id: top level in document order",
         {node("A", "1", ""), node("Orphan", "2", "nobody"), node("B", "3", "")},
         {{"A", 0}, {"Orphan", 0}, {"B", 0}}},
        {"own parent is never placed",
         {node("Self", "S", "S"), node("A", "1", "")},
         {{"A", 0}}},
        {"two nodes parent of each other are never placed",
         {node("X", "X", "Y"), node("Y", "Y", "X"), node("Z", "Z", "Y"), node("A", "A", "")},
         {{"A", 0}}},
        {"parent ids compare exact bytes",
         {node("Folder", "abc", ""), node("Child", "1", "ABC")},
         {{"Folder", 0}, {"Child", 0}}},
        {"duplicate persistent ids: children placed once, under the first",
         {node("First", "D", ""), node("Second", "D", ""), node("Child", "c", "D")},
         {{"First", 0}, {"Child", 1}, {"Second", 0}}},
        {"empty ids: every node is top level",
         {node("NoId", "", ""), node("Child", "c", "")},
         {{"NoId", 0}, {"Child", 0}}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names_and_depths(c.nodes), c.expected) << c.name;
}

TEST(PlaylistTree, ChildSharingItsParentsIdTakesLaterSiblings) {
    // A child with the same persistent id as its parent: its siblings after it go one
    // level deeper, under it, exactly as a recursive walk of the node list places them.
    std::vector<Node> nodes = {node("Top", "X", ""), node("Twin", "X", "X"), node("Sibling", "s", "X")};
    EXPECT_EQ(names_and_depths(nodes), (Placed{{"Top", 0}, {"Twin", 1}, {"Sibling", 2}}));
}

// Each node is the parent of the next, so the last sits at depth n - 1; one stack frame per level
// would need 300000 frames.
TEST(PlaylistTree, DeepChainOfFoldersDoesNotExhaustTheStack) {
    std::vector<Node> nodes;
    const std::size_t n = 300000;
    for (std::size_t i = 0; i < n; ++i) {
        nodes.push_back(node("p" + std::to_string(i), std::to_string(i), i == 0 ? "" : std::to_string(i - 1)));
    }
    auto placed = flatten(nodes);
    ASSERT_EQ(placed.size(), n);
    EXPECT_EQ(placed.back().depth, n - 1);
    EXPECT_EQ(placed.back().name, "p" + std::to_string(n - 1));
}

TEST(PlaylistTree, WalkPlacesOnlyUnvisitedChildren) {
    std::vector<Node> nodes = {node("A", "a", "root"), node("B", "b", "root"), node("A1", "a1", "a")};
    // B is marked visited beforehand, so walk must skip it though its parent matches.
    std::vector<bool> visited = {false, true, false};
    std::vector<library::Playlist> out;
    // Called on parent "root" at depth 3: A is placed at 3, then its child A1 right after it at 4.
    library::walk(nodes, "root", 3, out, visited);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "A");
    EXPECT_EQ(out[0].depth, 3u);
    EXPECT_EQ(out[1].name, "A1");
    EXPECT_EQ(out[1].depth, 4u);
    // Every node placed is marked, which is how repeated placement is prevented.
    EXPECT_EQ(visited, (std::vector<bool>{true, true, true}));
}
