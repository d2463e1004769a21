/*
 * Walks small stack-built structures with the iterator templates and compares the names met with
 * the expected order. The iterators know nothing of the node types: an access struct passed as
 * template argument tells them how to reach children, the next clone or the far end of a wire.
 * Names drives them all through First, IsDone, CurrentItem and Next. The structures hold plain
 * pointers and own nothing, so what is pointed to has to be declared first and outlive the walk.
 */
#include "types/iterators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small document tree: nodes with names; a node with children is a container.
struct Node {
    // The container flag is separate from the children, so a container without children can be
    // built and told from a leaf.
    explicit Node(std::string name, bool container = false, std::vector<Node*> children = {})
        : name(std::move(name)), container(container), children(std::move(children)) {}
    std::string name;
    bool container = false;
    std::vector<Node*> children;
};

struct TreeAccess {
    using Object = Node;
    using Container = Node;
    static std::size_t ChildCount(Node* c) { return c->children.size(); }
    static Node* ChildAt(Node* c, std::size_t i) { return c->children[i]; }
    // Null marks a leaf. An empty container is still returned, so a walk has to cope with a level
    // that holds nothing.
    static Node* AsContainer(Node* n) { return n->container ? n : nullptr; }
};

// Takes the iterator by reference, so a test can walk the same one twice and show that First()
// starts over.
template <typename It>
std::vector<std::string> Names(It& it) {
    std::vector<std::string> names;
    for (it.First(); !it.IsDone(); it.Next())
        names.push_back(it.CurrentItem()->name);
    return names;
}

using Names_t = std::vector<std::string>;

TEST(DocObIterators, OneLevelAndDepthFirst) {
    // Built from the leaves up, because each parent's list takes the addresses of its children.
    Node a{"a"}, b{"b"}, c{"c"}, d{"d"}, e{"e"};
    Node emptySub{"emptySub", true};
    Node inner{"inner", true, {&d}};
    Node sub{"sub", true, {&c, &inner, &e}};
    Node root{"root", true, {&emptySub, &a, &sub, &b}};

    doc_ob_iterator<TreeAccess> children(&root);
    EXPECT_EQ(Names(children), (Names_t{"emptySub", "a", "sub", "b"}));

    doc_ob_recursive_iterator<TreeAccess> all(&root);
    // A container comes before its contents, and the walk returns to the level above afterwards:
    // sub, then c, inner with d, e, and then b. The root itself is not listed. emptySub stands
    // first to show that a level without objects does not end the walk.
    EXPECT_EQ(Names(all), (Names_t{"emptySub", "a", "sub", "c", "inner", "d", "e", "b"}));
    // Walks again from the start.
    EXPECT_EQ(Names(all), (Names_t{"emptySub", "a", "sub", "c", "inner", "d", "e", "b"}));
}

TEST(DocObIterators, EmptyAndTrailingEmptyContainers) {
    Node empty{"empty", true};
    doc_ob_recursive_iterator<TreeAccess> none(&empty);
    none.First();
    EXPECT_TRUE(none.IsDone());

    doc_ob_iterator<TreeAccess> noChildren(&empty);
    noChildren.First();
    EXPECT_TRUE(noChildren.IsDone());

    // The last object of the deepest level ends the walk at every level.
    Node x{"x"};
    // Placed last in its level, and mid is last in root, so after deepEmpty there is nothing left
    // to climb back to.
    Node deepEmpty{"deepEmpty", true};
    Node mid{"mid", true, {&x, &deepEmpty}};
    Node root{"root", true, {&mid}};
    doc_ob_recursive_iterator<TreeAccess> all(&root);
    EXPECT_EQ(Names(all), (Names_t{"mid", "x", "deepEmpty"}));
}

// A chain linked through next; null ends it.
struct Voice {
    explicit Voice(std::string name, Voice* next = nullptr) : name(std::move(name)), next(next) {}
    std::string name;
    Voice* next;
};

struct CloneAccess {
    using Object = Voice;
    static Voice* NextClone(Voice* v) { return v->next; }
};

TEST(UgClonesIterator, ObjectThenEachClone) {
    Voice third{"third"}, second{"second", &third}, first{"first", &second};
    // The walk includes the object it starts from, so one without clones still yields itself.
    ug_clones_iterator<CloneAccess> clones(&first);
    EXPECT_EQ(Names(clones), (Names_t{"first", "second", "third"}));

    Voice alone{"alone"};
    ug_clones_iterator<CloneAccess> one(&alone);
    EXPECT_EQ(Names(one), (Names_t{"alone"}));
}

// Plugs and wires: an IO plug of a container may have a partner plug on the
// other side of the container's boundary.
struct Plug;
struct Wire {
    Plug* from;
    Plug* to;
};
struct Plug {
    explicit Plug(std::string name) : name(std::move(name)) {}
    std::string name;
    std::vector<Wire*> wires;
    bool io = false;
    Plug* partner = nullptr;
};

struct WireAccess {
    using Plug = ::Plug;
    using Wire = ::Wire;
    static const std::vector<Wire*>& Wires(Plug* p) { return p->wires; }
    // The plug has to be one of the two ends; for a plug that is neither, this would answer from.
    // Either direction works, so a walk does not depend on how the wire was drawn.
    static Plug* OtherEnd(Wire* w, Plug* p) { return w->from == p ? w->to : w->from; }
    static bool IsIoPlug(Plug* p) { return p->io; }
    static Plug* IoPartner(Plug* p) { return p->partner; }
};

// Files the wire's address in both plugs, so the wire must not move or die while they are used.
// The order of the calls sets the order of the destinations.
void Connect(Wire& wire, Plug& a, Plug& b) {
    wire = Wire{&a, &b};
    a.wires.push_back(&wire);
    b.wires.push_back(&wire);
}

TEST(PlugDestinations, ThroughContainerBoundaries) {
    // out -> x; out -> ioIn (partner ioInside) -> y, z; out -> openIo (no partner); out -> w
    Plug out{"out"}, x{"x"}, y{"y"}, z{"z"}, w{"w"};
    Plug ioIn{"ioIn"}, ioInside{"ioInside"}, openIo{"openIo"};
    ioIn.io = true;
    // Set in one direction only, since the walk goes from the outer plug to its partner.
    ioIn.partner = &ioInside;
    ioInside.io = true;
    openIo.io = true;
    Wire w1{}, w2{}, w3{}, w4{}, w5{}, w6{};
    Connect(w1, out, x);
    Connect(w2, out, ioIn);
    Connect(w3, ioInside, y);
    Connect(w4, ioInside, z);
    Connect(w5, out, openIo);
    Connect(w6, out, w);

    plug_destinations_iterator<WireAccess> it(&out);
    // An IO plug is not listed itself: ioIn is replaced, in its place between x and w, by what its
    // partner is wired to, y and z. openIo has no partner and drops out without stopping the walk
    // before w.
    EXPECT_EQ(Names(it), (Names_t{"x", "y", "z", "w"}));

    Plug lonely{"lonely"};
    plug_destinations_iterator<WireAccess> none(&lonely);
    none.First();
    EXPECT_TRUE(none.IsDone());

    // A wire to an IO plug whose inside has no wires yields nothing for it.
    Plug src{"src"}, io2{"io2"}, inside2{"inside2"};
    io2.io = true;
    io2.partner = &inside2;
    Wire w7{};
    Connect(w7, src, io2);
    plug_destinations_iterator<WireAccess> through(&src);
    // First() already has to look through io2, find no wires behind it and report the end, not
    // stop on a plug that is no destination.
    through.First();
    EXPECT_TRUE(through.IsDone());
}

} // namespace
