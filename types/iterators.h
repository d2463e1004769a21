#pragma once
// The iterator interface and the iterators over document containers, voice
// clones and plug connections. An iterator is created by the object it walks (or
// by its user) and deleted by its user; it does not own what it walks.
//
// The walks are written once here over a small accessor struct, so that the
// walking rules do not depend on the classes walked; the document classes supply
// the accessors (DocObTreeAccess, UgCloneAccess, PlugWireAccess below).
//
// [gui]

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Iterator {
public:
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool IsDone() = 0;
    virtual ~Iterator() = default;
};

template <typename T>
class GenericIterator : public Iterator {
public:
    virtual T* CurrentItem() = 0;
};

// ---- Children of one container ----------------------------------------------
// Access needs: Object, Container; ChildCount(Container*); ChildAt(Container*, i);
// AsContainer(Object*) -> Container* or null.

template <typename Access>
class doc_ob_iterator : public GenericIterator<typename Access::Object> {
public:
    using Object = typename Access::Object;
    using Container = typename Access::Container;

    explicit doc_ob_iterator(Container* container) : container_(container) {}

    void First() override { position_ = 0; }
    void Next() override { ++position_; }
    bool IsDone() override { return position_ >= Access::ChildCount(container_); }
    Object* CurrentItem() override { return Access::ChildAt(container_, position_); }

private:
    Container* container_;
    std::size_t position_ = 0;
};

// ---- Every object below a container, depth first ----------------------------
// Each sub-container comes before its own children; the container given is not
// itself visited.

template <typename Access>
class doc_ob_recursive_iterator : public GenericIterator<typename Access::Object> {
public:
    using Object = typename Access::Object;
    using Container = typename Access::Container;
    using Level = doc_ob_iterator<Access>;

    explicit doc_ob_recursive_iterator(Container* container) : container_(container) {}

    void First() override {
        stack_.clear();
        Push(container_);
        if (stack_.back()->IsDone())
            stack_.pop_back();
    }

    // Into a sub-container, else on to the next sibling; a level that is done is
    // dropped and the level below moves on.
    void Next() override {
        if (Container* sub = Access::AsContainer(stack_.back()->CurrentItem()))
            Push(sub);
        else
            stack_.back()->Next();
        while (!stack_.empty() && stack_.back()->IsDone()) {
            stack_.pop_back();
            if (!stack_.empty())
                stack_.back()->Next();
        }
    }

    bool IsDone() override { return stack_.empty(); }
    Object* CurrentItem() override { return stack_.back()->CurrentItem(); }

private:
    void Push(Container* container) {
        stack_.push_back(std::make_unique<Level>(container));
        stack_.back()->First();
    }

    Container* container_;
    std::vector<std::unique_ptr<Level>> stack_;
};

// ---- A DSP object and its voice clones ---------------------------------------
// Access needs: Object; NextClone(Object*) -> the next clone or null.

template <typename Access>
class ug_clones_iterator : public GenericIterator<typename Access::Object> {
public:
    using Object = typename Access::Object;

    explicit ug_clones_iterator(Object* first) : first_(first) {}

    void First() override { current_ = first_; }
    void Next() override { current_ = Access::NextClone(current_); }
    bool IsDone() override { return current_ == nullptr; }
    Object* CurrentItem() override { return current_; }

private:
    Object* first_;
    Object* current_ = nullptr;
};

// ---- Every plug a plug reaches through wires ----------------------------------
// Passes through container IO plugs to the wires on their other side; IO plugs
// themselves are never yielded. Each IO partner is walked once per walk, so a
// loop of IO plugs (a wire from a pass-through container's output back to its
// own input) ends. Its operations are not those of Iterator.
// Access needs: Plug, Wire; Wires(Plug*) -> a random-access list of Wire*;
// OtherEnd(Wire*, Plug*) -> the wire's end that is not the plug;
// IsIoPlug(Plug*); IoPartner(Plug*) -> the IO plug's partner across the
// container boundary, or null.

template <typename Access>
class plug_destinations_iterator {
public:
    using Plug = typename Access::Plug;

    explicit plug_destinations_iterator(Plug* start) : start_(start) {}
    virtual ~plug_destinations_iterator() = default;

    virtual void First() {
        stack_.clear();
        entered_.clear();
        stack_.push_back(Frame{start_});
        Advance(stack_.back());
        Settle();
    }

    virtual void Next() {
        Advance(stack_.back());
        Settle();
    }

    virtual bool IsDone() { return stack_.empty(); }
    virtual Plug* CurrentItem() { return stack_.back().destination; }

private:
    struct Frame {
        Plug* plug;           // the plug whose wires are walked
        std::size_t next = 0; // position of the next wire
        Plug* destination = nullptr;
    };

    static void Advance(Frame& frame) {
        const auto& wires = Access::Wires(frame.plug);
        frame.destination = frame.next < wires.size() ? Access::OtherEnd(wires[frame.next++], frame.plug) : nullptr;
    }

    void Settle() {
        while (!stack_.empty()) {
            Plug* destination = stack_.back().destination;
            if (destination == nullptr) {
                stack_.pop_back();
                if (!stack_.empty())
                    Advance(stack_.back());
            } else if (Access::IsIoPlug(destination)) {
                Plug* partner = Access::IoPartner(destination);
                if (partner && std::find(entered_.begin(), entered_.end(), partner) == entered_.end()) {
                    entered_.push_back(partner);
                    stack_.push_back(Frame{partner});
                    Advance(stack_.back());
                } else {
                    Advance(stack_.back());
                }
            } else {
                return;
            }
        }
    }

    Plug* start_;
    std::vector<Frame> stack_;
    std::vector<Plug*> entered_; // the IO partners walked so far
};

// ---- The document's own iterators --------------------------------------------
// The accessors are defined with the classes they read.

class CDocOb;
class CContainer;
class ug_base;
class IPlug;
class CLine2;

struct DocObTreeAccess {
    using Object = CDocOb;
    using Container = CContainer;
    static std::size_t ChildCount(CContainer* container);
    static CDocOb* ChildAt(CContainer* container, std::size_t index);
    static CContainer* AsContainer(CDocOb* object);
};

struct UgCloneAccess {
    using Object = ug_base;
    static ug_base* NextClone(ug_base* object);
};

struct PlugWireAccess {
    using Plug = IPlug;
    using Wire = CLine2;
    static const std::vector<CLine2*>& Wires(IPlug* plug);
    static IPlug* OtherEnd(CLine2* wire, IPlug* plug);
    static bool IsIoPlug(IPlug* plug);
    static IPlug* IoPartner(IPlug* plug);
};

using it_doc_ob = doc_ob_iterator<DocObTreeAccess>;
using it_doc_ob_recursive = doc_ob_recursive_iterator<DocObTreeAccess>;
using it_ug_clones = ug_clones_iterator<UgCloneAccess>;
using it_plug_destinations = plug_destinations_iterator<PlugWireAccess>;
