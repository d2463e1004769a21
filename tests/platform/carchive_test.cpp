// The archive's byte format, read from hand-written fixtures and written
// back byte for byte; its refusals; and what happens to objects when a load
// fails half way.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"

namespace {

using Bytes = std::vector<BYTE>;

// "FFFF 0100" -> bytes; spaces are ignored.
Bytes Hex(std::string_view text) {
    // Two digits make a byte, in the order written, so a WORD appears low byte first: 0100 is 1.
    // An unpaired last digit would be ignored, as the loop needs both digits of a pair.
    Bytes out;
    std::string digits;
    for (const char c : text) {
        if (c != ' ')
            digits += c;
    }
    for (std::size_t k = 0; k + 1 < digits.size(); k += 2)
        out.push_back(static_cast<BYTE>(std::stoi(digits.substr(k, 2), nullptr, 16)));
    return out;
}

Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A node of a test graph: `next` is a reference (not owned), `child` owned
// (read as owned, so that damaged bytes cannot give it two owners).
// Its record: DWORD value, next, child. A value of 0xDEAD fails the record
// after it has been read whole, as a reader's own check would.
class CTestNode : public CObject {
    DECLARE_SERIAL(CTestNode)
public:
    // live counts constructions against destructions, so a leak leaves it above 0 and a second
    // delete drives it below.
    CTestNode() { ++live; }
    ~CTestNode() override {
        // next is not deleted here: it may point back to a parent, as in the cyclic fixtures, and
        // deleting it would free a node twice.
        delete child;
        --live;
    }
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value << next << child;
            return;
        }
        schemaSeen = ar.GetObjectSchema();
        ar >> value >> next;
        // child goes into the member before the check below can throw, so that deleting the
        // refused node also deletes its child.
        child = static_cast<CTestNode*>(ar.ReadOwnedObject(RUNTIME_CLASS(CTestNode)));
        if (value == 0xDEAD)
            throw CArchiveException(CArchiveException::genericException);
    }
    void OnLoadAbandoned() override {
        // next may point to a node that the failed load is about to delete, so it is dropped.
        // child is kept, because the destructor still has to delete it.
        next = nullptr;
        ++abandoned;
    }
    DWORD value = 0;
    CTestNode* next = nullptr;
    CTestNode* child = nullptr;
    UINT schemaSeen = 0;
    static inline int live = 0;
    static inline int abandoned = 0;
};
IMPLEMENT_SERIAL(CTestNode, CObject, 1)

class CTestLeaf : public CTestNode {
    DECLARE_SERIAL(CTestLeaf)
};
IMPLEMENT_SERIAL(CTestLeaf, CTestNode, 1)

// Versionable: its reader sees the stored schema, before and after reading
// a nested object of another class.
class CTestVersion : public CObject {
    DECLARE_SERIAL(CTestVersion)
public:
    ~CTestVersion() override { delete inner; }
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << inner;
            return;
        }
        // Taken on both sides of the nested read, since reading inner brings in another class with
        // its own schema; the archive must then return to the schema of this object.
        schemaBefore = ar.GetObjectSchema();
        inner = ar.ReadObject(nullptr);
        schemaAfter = ar.GetObjectSchema();
    }
    CObject* inner = nullptr;
    UINT schemaBefore = 0;
    UINT schemaAfter = 0;
};
// The flag shares one number with the schema 3. With it, a stored schema other than 3 is accepted,
// and GetSchemaNumber gives 3 without the flag.
IMPLEMENT_SERIAL(CTestVersion, CObject, VERSIONABLE_SCHEMA | 3)

class CTestOther : public CObject {
    DECLARE_SERIAL(CTestOther)
};
IMPLEMENT_SERIAL(CTestOther, CObject, 1)

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This runs before each test, so Register must accept the same record again; what it
        // refuses is a different record under a name already taken.
        for (const CRuntimeClass* r : {RUNTIME_CLASS(CTestNode), RUNTIME_CLASS(CTestLeaf), RUNTIME_CLASS(CTestVersion),
                                       RUNTIME_CLASS(CTestOther)})
            ASSERT_TRUE(CRuntimeClass::Register(r));
        CTestNode::live = 0;
    }
    void TearDown() override { EXPECT_EQ(CTestNode::live, 0) << "nodes leaked or deleted twice"; }
};

// A new class begins with the tag FFFF, then the schema 1 and the name length 9 as WORDs, then the
// name. The class takes index 1 and the object that follows takes 2, and the references in the
// fixtures below count on these numbers. The object's record still has to be appended.
const Bytes kNodeClass = Hex("FFFF 0100 0900") + Ascii("CTestNode");

// Reads one top-level object from the bytes and checks that they were all used.
template <typename T>
T* Load(const Bytes& bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    // The static_cast relies on the archive's own check of the object against T's class. The
    // caller deletes the result, which is null for a null tag.
    T* object = static_cast<T*>(ar.ReadOwnedObject(T::GetThisClass()));
    EXPECT_EQ(file.GetRemaining(), 0);
    return object;
}

Bytes Store(const CObject* object, bool text8Bit = false) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ar.SetStoreTextAs8Bit(text8Bit);
    ar << object;
    ar.Close();
    return file.Detach();
}

int LoadFailure(const Bytes& bytes, const CRuntimeClass* expected) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        // An object that loads after all is deleted at once, so the live count stays right in
        // either case; the result is then none.
        delete ar.ReadOwnedObject(expected);
    } catch (const CArchiveException& e) {
        return e.m_cause;
    }
    return CArchiveException::none;
}

TEST_F(ArchiveTest, ObjectTagFormsReadAndWriteBackIdentically) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        // a new class with schema and name, then its object (class 1, object 2)
        {"new class, null references", kNodeClass + Hex("2A000000 0000 0000")},
        // the child is an object of class index 1 (object 3); its next refers
        // back to object 2, which is still being read
        {"class index and cycle", kNodeClass + Hex("01000000 0000 0180 02000000 0200 0000")},
        // two levels: the grandchild refers to the child (3) and the root (2)
        {"nested back-references", kNodeClass + Hex("01000000 0000 0180 02000000 0200 0180 03000000 0300 0000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestNode* root = Load<CTestNode>(c.bytes);
        ASSERT_NE(root, nullptr);
        // Equal bytes mean that storing numbers classes and objects in the same order as loading,
        // and writes a repeated object as a reference instead of a second record. That also ends
        // the walk at a cycle, where the child's next is the root.
        EXPECT_EQ(Store(root), c.bytes);
        delete root;
    }
}

TEST_F(ArchiveTest, ReferencesReachTheObjectsTheyName) {
    // Root, child and grandchild are objects 2, 3 and 4. The WORD 0x8001 has its top bit set and
    // means a new object of class 1; 0x0002 and 0x0003, without that bit, refer to objects already
    // numbered.
    CTestNode* root = Load<CTestNode>(kNodeClass + Hex("01000000 0000 0180 02000000 0200 0180 03000000 0300 0000"));
    ASSERT_NE(root->child, nullptr);
    ASSERT_NE(root->child->child, nullptr);
    EXPECT_EQ(root->value, 1u);
    EXPECT_EQ(root->child->next, root);
    EXPECT_EQ(root->child->child->next, root->child);
    EXPECT_EQ(root->child->child->value, 3u);
    EXPECT_EQ(root->schemaSeen, 1u);
    EXPECT_EQ(root->child->schemaSeen, 1u); // a class index carries the first occurrence's schema
    delete root;
}

TEST_F(ArchiveTest, NullTagReadsNull) {
    EXPECT_EQ(Load<CTestNode>(Hex("0000")), nullptr);
    EXPECT_EQ(Store(nullptr), Hex("0000"));
}

TEST_F(ArchiveTest, BigTagFormReadsClassIndexAndReference) {
    // 0x7FFF escapes to a DWORD: 0x80000001 is class index 1, 2 is object 2.
    CTestNode* root = Load<CTestNode>(kNodeClass + Hex("01000000 0000 FF7F 01000080 02000000 FF7F 02000000 0000"));
    ASSERT_NE(root->child, nullptr);
    EXPECT_EQ(root->child->value, 2u);
    EXPECT_EQ(root->child->next, root);
    delete root;
}

TEST_F(ArchiveTest, IndicesFromTheEscapeOnAreStoredAsBigTags) {
    // Class 1 and objects 2..0x8000 fill the WORD range; the next class takes
    // 0x8001 and its object 0x8002.
    constexpr int kNodes = 0x7FFF;
    std::vector<CTestNode*> nodes;
    for (int k = 0; k < kNodes; ++k)
        nodes.push_back(new CTestNode);
    CTestOther first, second;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        for (CTestNode* n : nodes)
            ar << n;
        // Taken while the archive is still open, so the bytes of the nodes must have reached the
        // file by now; the comparison starts after them.
        const ULONGLONG tail = file.GetPosition();
        // Node k has index k + 2, so nodes 0x7FFC and 0x7FFD have 0x7FFE and 0x7FFF. The first is
        // the last index that fits a plain WORD tag. The second needs the long form, because
        // 0x7FFF is the escape itself.
        ar << nodes[0x7FFC] << nodes[0x7FFD] << &first << &second << &first;
        // After the two node references comes the new class with its 10-letter name, at index
        // 0x8001, and first at 0x8002. second then needs a class tag in the long form: the top bit
        // of the DWORD plus 0x8001, stored as 01800080. The last item, first again, is the plain
        // reference 0x00008002.
        const Bytes expected = Hex("FE7F") + Hex("FF7F FF7F0000") + Hex("FFFF 0100 0A00") + Ascii("CTestOther") +
                               Hex("FF7F 01800080") + Hex("FF7F 02800000");
        const std::span<const BYTE> written = file.GetBytes().subspan(static_cast<std::size_t>(tail));
        EXPECT_EQ(Bytes(written.begin(), written.end()), expected);
    }
    file.SeekToBegin();
    {
        CArchive ar(&file, CArchive::load);
        std::vector<CTestNode*> read(kNodes);
        // The objects have to be read in the order they were stored, because loading counts the
        // indices up again as it goes.
        for (CTestNode*& n : read)
            ar >> n;
        CTestNode *a = nullptr, *b = nullptr;
        CTestOther *c = nullptr, *d = nullptr, *e = nullptr;
        ar >> a >> b >> c >> d >> e;
        EXPECT_EQ(a, read[0x7FFC]);
        EXPECT_EQ(b, read[0x7FFD]);
        EXPECT_NE(c, d);
        EXPECT_EQ(c, e);
        EXPECT_EQ(file.GetRemaining(), 0);
        for (CTestNode* n : read)
            delete n;
        delete c;
        delete d;
    }
    for (CTestNode* n : nodes)
        delete n;
}

TEST_F(ArchiveTest, VersionableClassReadsAnyStoredSchemaAndTellsTheReader) {
    // CTestVersion stored under schema 7 (its record says 3), holding a node.
    const Bytes bytes = Hex("FFFF 0700 0C00") + Ascii("CTestVersion") + kNodeClass + Hex("05000000 0000 0000");
    CTestVersion* v = Load<CTestVersion>(bytes);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->schemaBefore, 7u);
    EXPECT_EQ(v->schemaAfter, 7u); // the nested node's schema does not leak out
    ASSERT_NE(v->inner, nullptr);
    EXPECT_EQ(static_cast<CTestNode*>(v->inner)->schemaSeen, 1u);
    // Store mode writes the record's own schema.
    EXPECT_EQ(Store(v), Hex("FFFF 0300 0C00") + Ascii("CTestVersion") + kNodeClass + Hex("05000000 0000 0000"));
    delete v;
}

TEST_F(ArchiveTest, RefusalsRaiseTheirCodes) {
    struct Case {
        const char* name;
        Bytes bytes;
        const CRuntimeClass* expected;
        int cause;
    };
    // With kNodeClass in front, index 1 is a class and 2 the root object, so 0280 asks for class 2
    // and 0100 for object 1, each of the other sort. In the two owner rows the final 0200 stands
    // where a child is read and names the root, which is still being read. A null class in the
    // third column makes no demand on the kind of the top-level object.
    const Case cases[] = {
        {"unknown class name", Hex("FFFF 0100 0700") + Ascii("Unknown"), nullptr, CArchiveException::badClass},
        {"class name longer than 64", Hex("FFFF 0100 4100") + Bytes(65, 'A'), nullptr, CArchiveException::badClass},
        {"class without creation function", Hex("FFFF FFFF 0700") + Ascii("CObject"), nullptr,
         CArchiveException::badClass},
        {"schema differs on a non-versionable class", Hex("FFFF 0200 0900") + Ascii("CTestNode"), nullptr,
         CArchiveException::badSchema},
        {"new object of an unrelated class", Hex("FFFF 0100 0A00") + Ascii("CTestOther"), RUNTIME_CLASS(CTestNode),
         CArchiveException::wrongKind},
        {"base class where a derived one is wanted", kNodeClass + Hex("00000000 0000 0000"), RUNTIME_CLASS(CTestLeaf),
         CArchiveException::wrongKind},
        {"reference to an object of an unrelated class",
         kNodeClass + Hex("01000000 0000 FFFF 0100 0C00") + Ascii("CTestVersion") + Hex("0200"), nullptr,
         CArchiveException::wrongKind},
        {"reference to an index not yet seen", Hex("0500"), nullptr, CArchiveException::badIndex},
        {"big reference to an index not yet seen", Hex("FF7F 00000010"), nullptr, CArchiveException::badIndex},
        {"class index not yet seen", Hex("0380"), nullptr, CArchiveException::badIndex},
        {"class index 0", Hex("0080"), nullptr, CArchiveException::badIndex},
        {"class index naming an object", kNodeClass + Hex("01000000 0000 0280"), nullptr, CArchiveException::badIndex},
        {"object reference naming a class", kNodeClass + Hex("01000000 0000 0100"), nullptr,
         CArchiveException::badIndex},
        {"an object owning itself", kNodeClass + Hex("01000000 0000 0200"), nullptr, CArchiveException::badIndex},
        {"an object owning its owner", kNodeClass + Hex("01000000 0000 0180 02000000 0000 0200"), nullptr,
         CArchiveException::badIndex},
        {"empty archive", Hex(""), nullptr, CArchiveException::endOfFile},
        {"half a tag", Hex("FF"), nullptr, CArchiveException::endOfFile},
        {"short class name", Hex("FFFF 0100 0900") + Ascii("CTest"), nullptr, CArchiveException::endOfFile},
        {"short record", kNodeClass + Hex("0100"), nullptr, CArchiveException::endOfFile},
        {"record ends before a reference", kNodeClass + Hex("01000000 0000"), nullptr, CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadFailure(c.bytes, c.expected), c.cause);
    }
}

TEST_F(ArchiveTest, RelatedClassesAreAccepted) {
    // A derived object where its base is read; the derived class's record.
    const Bytes bytes = Hex("FFFF 0100 0900") + Ascii("CTestLeaf") + Hex("09000000 0000 0000");
    // The reverse, a CTestNode where a CTestLeaf is wanted, is among the refusals above. CTestLeaf
    // has no Serialize of its own, so its record has the layout of its base.
    CTestNode* n = Load<CTestNode>(bytes);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->IsKindOf(RUNTIME_CLASS(CTestLeaf)));
    EXPECT_EQ(n->value, 9u);
    delete n;
}

TEST_F(ArchiveTest, FailedLoadDeletesEveryObjectOnce) {
    // Complete archives, cut at every byte: the load fails in the root's, the
    // child's or the grandchild's record, with back-references in place.
    const Bytes cases[] = {
        kNodeClass + Hex("01000000 0000 0180 02000000 0200 0000"),
        kNodeClass + Hex("01000000 0000 0180 02000000 0200 0180 03000000 0300 0000"),
    };
    for (const Bytes& full : cases) {
        // cut stops short of the full size, because the whole archive does load. Checking the
        // count inside the loop ties a leak to the cut that caused it.
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            SCOPED_TRACE(cut);
            const Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(LoadFailure(bytes, nullptr), CArchiveException::endOfFile);
            EXPECT_EQ(CTestNode::live, 0);
        }
    }
}

TEST_F(ArchiveTest, ObjectsOfAFailedRecordCannotBeReferredToAfterwards) {
    // A tolerant reader drops an object whose record fails (value 0xDEAD, with
    // a child, object 3) and goes on; a later reference to either is refused.
    const Bytes bytes = kNodeClass + Hex("ADDE0000 0000 0180 02000000 0200 0000") + Hex("0300") + Hex("0200");
    // The root is object 2 and its child object 3; ADDE0000 is the DWORD 0xDEAD. The record is
    // read to its end before it throws, so the archive then stands exactly at the two loose
    // references 0300 and 0200.
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        delete ar.ReadObject(nullptr);
        FAIL() << "the record should fail";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::genericException);
    }
    EXPECT_EQ(CTestNode::live, 0);
    for (int k = 0; k < 2; ++k) {
        try {
            // The same archive goes on reading after an exception: the second reference must be
            // found right where the first refusal stopped.
            ar.ReadObject(nullptr);
            ADD_FAILURE() << "a reference to a dropped object was accepted";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
        }
    }
}

TEST_F(ArchiveTest, ObjectsNobodyClaimedGoWithAFailedLoad) {
    // The root's `next` is a new object that no owner takes: the archive
    // knows it as unclaimed until a reader claims it. Whether the root's
    // record fails (0xDEAD) or the caller refuses the read, the failed load
    // deletes it, after telling every live object (OnLoadAbandoned).
    const Bytes tail = Hex("0180 02000000 0000 0000") + Hex("0000");
    for (const bool recordFails : {false, true}) {
        SCOPED_TRACE(recordFails);
        const Bytes bytes = kNodeClass + Hex(recordFails ? "ADDE0000" : "01000000") + tail;
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        CTestNode::abandoned = 0;
        try {
            // root lives inside the try block, so after a good read it is deleted where the block
            // ends, and by then AbandonLoad has cleared its next. When the record fails, the read
            // throws before root owns anything and the archive deletes the node.
            std::unique_ptr<CTestNode> root(static_cast<CTestNode*>(ar.ReadOwnedObject(RUNTIME_CLASS(CTestNode))));
            ASSERT_FALSE(recordFails);
            ASSERT_NE(root->next, nullptr);
            EXPECT_EQ(ar.UnclaimedObjects(), std::vector<CObject*>{root->next});
            EXPECT_TRUE(ar.UnclaimedObjects(RUNTIME_CLASS(CTestOther)).empty());
            EXPECT_TRUE(ar.IsClaimed(root.get()));
            EXPECT_FALSE(ar.IsClaimed(root->next));
            ar.AbandonLoad(); // the caller refuses what it read
        } catch (const CArchiveException& e) {
            EXPECT_TRUE(recordFails);
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        }
        EXPECT_EQ(CTestNode::abandoned, 2) << "each node is told once, before any is deleted";
        EXPECT_EQ(CTestNode::live, 1) << "the unclaimed node outlives the record";
        ar.DeleteUnclaimedObjects();
        EXPECT_EQ(CTestNode::live, 0);
    }
    // Claimed by a reader that stores it: the caller's to delete, not the archive's.
    const Bytes bytes = kNodeClass + Hex("01000000") + tail;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<CTestNode> root(static_cast<CTestNode*>(ar.ReadOwnedObject(RUNTIME_CLASS(CTestNode))));
    // next is destroyed before root, in reverse order of declaration, and the destructor of root
    // does not touch its next pointer.
    std::unique_ptr<CTestNode> next(root->next);
    ar.Claim(next.get());
    ar.Claim(next.get()); // twice is allowed
    EXPECT_TRUE(ar.UnclaimedObjects().empty());
    ar.DeleteUnclaimedObjects();
    EXPECT_EQ(CTestNode::live, 2);
}

TEST_F(ArchiveTest, DamagedBytesRaiseArchiveExceptionsOnly) {
    // Every single-byte change of a small archive, and runs of random bytes:
    // a clean exception or an object, never a crash, a leak or a double free.
    const Bytes base = kNodeClass + Hex("01000000 0000 0180 02000000 0200 0180 03000000 0300 0000");
    // 39 bytes times 9 values give 351 inputs, some of them unchanged because the byte already had
    // that value; 500 random ones follow.
    std::vector<Bytes> inputs;
    for (std::size_t at = 0; at < base.size(); ++at) {
        for (const int value : {0x00, 0x01, 0x02, 0x03, 0x04, 0x7F, 0x80, 0xFE, 0xFF}) {
            Bytes damaged = base;
            damaged[at] = static_cast<BYTE>(value);
            inputs.push_back(damaged);
        }
    }
    // A fixed seed gives the same inputs in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits by the rules of the language.
    std::uint32_t seed = 12345;
    for (int k = 0; k < 500; ++k) {
        Bytes bytes = kNodeClass;
        for (int n = 0; n < 24; ++n) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after a short
            // period. Modulo 5 leaves values from 0 to 4.
            bytes.push_back(static_cast<BYTE>(seed >> 24) % 5); // small values hit the indices
        }
        inputs.push_back(bytes);
    }
    for (const Bytes& bytes : inputs) {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        try {
            delete ar.ReadOwnedObject(nullptr);
        } catch (const CArchiveException&) {
        }
        // This check stops the test: the count runs on from input to input, so one leak would make
        // the later ones fail too.
        ASSERT_EQ(CTestNode::live, 0) << ::testing::PrintToString(bytes);
    }
}

TEST_F(ArchiveTest, NestingIsBoundedSoThatDamagedFilesCannotExhaustTheStack) {
    // A chain of nodes, each the child of the one before.
    auto chain = [](int depth) {
        // The root's record stops before its child tag. Each round supplies that tag as a new
        // object of class 1 and stops at the same place again. The closing null tag ends the
        // innermost node, so chain(1) is a single node without a child.
        Bytes bytes = kNodeClass + Hex("00000000 0000");
        for (int k = 1; k < depth; ++k)
            bytes = bytes + Hex("0180 00000000 0000");
        return bytes + Hex("0000");
    };
    // The limit itself is accepted, in storing as well as in loading; one level more is refused.
    CTestNode* deepest = Load<CTestNode>(chain(CArchive::kMaxNesting));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(Store(deepest), chain(CArchive::kMaxNesting));
    delete deepest;
    EXPECT_EQ(LoadFailure(chain(CArchive::kMaxNesting + 1), nullptr), CArchiveException::genericException);
}

TEST_F(ArchiveTest, ModeIsEnforced) {
    CMemFile file;
    CArchive store(&file, CArchive::store);
    int v = 0;
    // The file is empty, so getting writeOnly rather than endOfFile shows that the mode is checked
    // before any byte is looked for.
    try {
        store >> v;
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }
    CArchive load(&file, CArchive::load);
    try {
        load << v;
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
    }
    // A closed archive refuses even the operation its mode allows, with a cause different from the
    // two above.
    load.Close();
    try {
        load >> v;
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::genericException);
    }
}

TEST_F(ArchiveTest, ClassRegistryKeepsTheFirstRecordOfAName) {
    // This record has the name of the real one but another address. FromName returns the very
    // pointer that was registered, so a record has to outlive its use there, hence the static
    // storage.
    static const CRuntimeClass impostor = {"CTestNode", 0, 1, nullptr, RUNTIME_CLASS(CObject)};
    EXPECT_FALSE(CRuntimeClass::Register(&impostor));
    EXPECT_TRUE(CRuntimeClass::Register(RUNTIME_CLASS(CTestNode)));
    EXPECT_EQ(CRuntimeClass::FromName("CTestNode"), RUNTIME_CLASS(CTestNode));
    EXPECT_EQ(CRuntimeClass::FromName("CTestNod"), nullptr);
    EXPECT_TRUE(RUNTIME_CLASS(CTestLeaf)->IsDerivedFrom(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(RUNTIME_CLASS(CTestNode)->IsDerivedFrom(RUNTIME_CLASS(CTestLeaf)));
    EXPECT_TRUE(RUNTIME_CLASS(CTestVersion)->IsVersionable());
    EXPECT_EQ(RUNTIME_CLASS(CTestVersion)->GetSchemaNumber(), 3u);
}

// ------------------------------------------------------------ values

Bytes LoadStoreString(const Bytes& bytes, CString& text, bool text8Bit) {
    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive load(&in, CArchive::load);
    load >> text;
    EXPECT_EQ(in.GetRemaining(), 0);
    CMemFile out;
    CArchive store(&out, CArchive::store);
    store.SetStoreTextAs8Bit(text8Bit);
    store << text;
    return out.Detach();
}

TEST(ArchiveValues, StringForms) {
    const Bytes x256(256, 'x');
    const Bytes x65536(65536, 'y');
    Bytes w256;
    for (int k = 0; k < 256; ++k)
        w256.push_back('w'), w256.push_back(0);
    Bytes wFFFE;
    for (int k = 0; k < 0xFFFE; ++k)
        wFFFE.push_back('w'), wFFFE.push_back(0);
    struct Case {
        const char* name;
        Bytes bytes;
        std::u16string text;
        bool text8Bit; // the form store mode is asked for
    };
    // A BYTE length reaches 254, since FF opens the longer forms. The WORD after it holds a length
    // up to 0xFFFD, because 0xFFFE there marks UTF-16 and 0xFFFF a DWORD length. After the UTF-16
    // mark the length starts afresh by the same steps: FF FEFF 03 is three units, FF FEFF FF 0001
    // is 256. Lengths count 16-bit units, so the surrogate pair has length 2.
    const Case cases[] = {
        {"empty 8-bit", Hex("00"), u"", true},
        {"empty UTF-16", Hex("FF FEFF 00"), u"", false},
        {"8-bit", Hex("03") + Ascii("abc"), u"abc", true},
        {"8-bit is Windows-1252", Hex("03 80 E9 9F"), u"\u20AC\u00E9\u0178", true},
        {"254 characters, the longest BYTE length", Hex("FE") + Bytes(254, 'z'), std::u16string(254, u'z'), true},
        {"0xFF then WORD", Hex("FF 0001") + x256, std::u16string(256, u'x'), true},
        {"0xFF 0xFFFF then DWORD", Hex("FF FFFF 00000100") + x65536, std::u16string(65536, u'y'), true},
        {"0xFFFE characters take the DWORD form", Hex("FF FFFF FEFF0000") + Bytes(0xFFFE, 'q'),
         std::u16string(0xFFFE, u'q'), true},
        {"UTF-16", Hex("FF FEFF 03 6100 6200 AC20"), u"ab\u20AC", false},
        {"UTF-16 with WORD length", Hex("FF FEFF FF 0001") + w256, std::u16string(256, u'w'), false},
        {"UTF-16 with DWORD length", Hex("FF FEFF FF FFFF FEFF0000") + wFFFE, std::u16string(0xFFFE, u'w'), false},
        {"UTF-16 surrogate pair", Hex("FF FEFF 02 3DD8 B5DD"), u"\U0001F5B5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString text;
        const Bytes written = LoadStoreString(c.bytes, text, c.text8Bit);
        EXPECT_TRUE(text == CString(c.text));
        EXPECT_EQ(written, c.bytes);
    }
}

TEST(ArchiveValues, TextOutsideWindows1252IsStoredAsUtf16EvenIn8BitMode) {
    CString text;
    // The letter A fits Windows-1252 but U+0431 does not, and one such character takes the whole
    // string to UTF-16, so nothing is replaced or lost.
    EXPECT_EQ(LoadStoreString(Hex("FF FEFF 02 4100 3104"), text, true), Hex("FF FEFF 02 4100 3104"));
    EXPECT_TRUE(text == CString(u"A\u0431"));
}

TEST(ArchiveValues, ShortOrHugeStringsRaiseEndOfFile) {
    // In the last row FF announces a WORD and a single byte follows, so the length itself is cut
    // off.
    const Bytes cases[] = {
        Hex("05") + Ascii("abc"),
        Hex("FF FEFF 02 6100"),
        Hex("FF FFFF FFFFFFFF") + Ascii("abc"),        // 4 GB claimed, 3 bytes there
        Hex("FF FEFF FF FFFF FFFFFFFF") + Ascii("ab"), // 8 GB of UTF-16 claimed
        Hex("FF FE"),
    };
    for (const Bytes& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        CString text;
        try {
            ar >> text;
            ADD_FAILURE() << "read a string that is not there";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
}

// A file that cannot tell how much is left, as a pipe.
class CSizelessFile : public CMemFile {
public:
    using CMemFile::CMemFile;
    // -1 stands for not known, so a length cannot be refused beforehand by comparing it with the
    // bytes left; the reader has to go on until the end of the file comes.
    LONGLONG GetRemaining() const override { return -1; }
};

TEST(ArchiveValues, HugeLengthOnASizelessFileFailsAtTheEnd) {
    const Bytes bytes = Hex("FF FFFF FFFFFFFF") + Bytes(70000, 'a');
    CSizelessFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CString text;
    try {
        ar >> text;
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

TEST(ArchiveValues, Counts) {
    struct Case {
        Bytes bytes;
        DWORD count;
    };
    // A count fits one WORD up to 0xFFFE. 0xFFFF opens the DWORD form, so the count 0xFFFF itself
    // needs that form: FFFF FFFF0000. Strings differ, as 0xFFFE is reserved there as well.
    const Case cases[] = {
        {Hex("0000"), 0},
        {Hex("0500"), 5},
        {Hex("FEFF"), 0xFFFE},
        {Hex("FFFF FFFF0000"), 0xFFFF},
        {Hex("FFFF 00000100"), 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        CMemFile in(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
        CArchive load(&in, CArchive::load);
        EXPECT_EQ(load.ReadCount(), c.count);
        CMemFile out;
        CArchive store(&out, CArchive::store);
        store.WriteCount(c.count);
        EXPECT_EQ(out.Detach(), c.bytes);
    }
}

TEST(ArchiveValues, NumbersAreLittleEndian) {
    CMemFile out;
    CArchive store(&out, CArchive::store);
    // The braces and literals choose the overload and with it the width: 1, 2, 4, 4, 2, 4, 8, 8
    // and 8 bytes, 41 in all. Reading has to use the same types in the same order, as the bytes
    // carry no mark of their type.
    store << BYTE{0x12} << WORD{0x3456} << DWORD{0x789ABCDE} << int{-2} << SHORT{-3} << 1.0f << -2.0 << LONGLONG{-4}
          << ULONGLONG{0x0102030405060708ull};
    const Bytes expected =
        Hex("12 5634 DEBC9A78 FEFFFFFF FDFF 0000803F 00000000000000C0 FCFFFFFFFFFFFFFF 0807060504030201");
    EXPECT_EQ(out.Detach(), expected);

    CMemFile in(expected.data(), static_cast<UINT>(expected.size()));
    CArchive load(&in, CArchive::load);
    BYTE b = 0;
    WORD w = 0;
    DWORD d = 0;
    int i = 0;
    SHORT s = 0;
    float f = 0;
    double g = 0;
    LONGLONG ll = 0;
    ULONGLONG ull = 0;
    load >> b >> w >> d >> i >> s >> f >> g >> ll >> ull;
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(d, 0x789ABCDEu);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(s, -3);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(g, -2.0);
    EXPECT_EQ(ll, -4);
    EXPECT_EQ(ull, 0x0102030405060708ull);
    try {
        load >> b;
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

TEST(ArchiveValues, ReadReturnsShortCountAndReadExactThrows) {
    const Bytes bytes = Hex("0102 03");
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    BYTE buffer[16] = {};
    EXPECT_EQ(ar.Read(buffer, 2), 2u);
    EXPECT_THROW(ar.ReadExact(buffer, 2), CArchiveException);
}

TEST(ArchiveValues, ReadBytesAppendsWhatIsThereAndCostsNoMoreMemoryThanThat) {
    // 200001 bytes: several of the steps a sizeless file is read in.
    Bytes data(200001);
    // The first term repeats every 256 bytes, so on its own it would hide a whole block of 65536
    // bytes being skipped or doubled. The second term is 128 higher one such block further on,
    // which makes the mistake visible.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(i * 13 + (i >> 9));
    struct Case {
        bool sized;
        ULONGLONG count;
        bool complete;
    };
    const Case cases[] = {
        {true, data.size(), true},
        {false, data.size(), true},
        {true, 3, true},
        {false, 0, true},
        {true, data.size() + 1, false},
        {false, data.size() + 1, false},
        {true, 0x7FFFFFFFull, false},
        {false, 0x7FFFFFFFull, false}, // a damaged count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.sized ? "sized " : "sizeless ") << c.count);
        std::unique_ptr<CMemFile> file = c.sized ? std::make_unique<CMemFile>(data.data(), UINT(data.size()))
                                                 : std::make_unique<CSizelessFile>(data.data(), UINT(data.size()));
        CArchive ar(file.get(), CArchive::load);
        // ReadBytes appends, so what was in out must stand in front of the new bytes, and must
        // survive a read that is refused.
        Bytes out = Ascii("kept");
        if (c.complete) {
            ar.ReadBytes(out, c.count);
            EXPECT_EQ(out, Ascii("kept") + Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.count)));
            continue;
        }
        try {
            ar.ReadBytes(out, c.count);
            ADD_FAILURE() << "read bytes that are not there";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
        // A file that tells its size is not read at all; one that cannot tell
        // holds no more than a step beyond what it had, wherever the count
        // points.
        if (c.sized) {
            EXPECT_EQ(out, Ascii("kept"));
        }
        // The bound is 4 * 265537 = 1062148 bytes: room for a vector that grows by doubling, but
        // far below the 2147483647 of the damaged count. Reserving by the count would exceed it.
        EXPECT_LT(out.capacity(), 4 * (data.size() + 65536));
    }
}

} // namespace
