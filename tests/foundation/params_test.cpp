/*
 * Checks how typed parameters and the map holding them by name answer reads, above all which
 * requested types succeed for a stored type and when the read marker changes. For single
 * parameters, readAll puts one value through ten getVal overloads into an Outs, and a table test
 * compares the returned flags and the sentinels left behind. The map tests repeat those rules
 * through lookupValue, which marks the stored entry itself, even through a const map. The rest
 * covers matrices, which live in a dictionary of their own, then key order, clearing and copying.
 */
#include "core/foundation/params.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavrosa;

namespace {

// Sentinels that a failed read must leave in place.
struct Outs {
    int i = -77;
    // A bool has just two values, so the sentinel is true and the table below stores false: a
    // failed read that wrote a zero would show.
    bool b = true;
    float f = -7.5f;
    double d = -8.5;
    // An arbitrary address that is compared but never dereferenced.
    void* p = reinterpret_cast<void*>(0x1234);
    color_t c = color_t(0.125f);
    colorA_t ca = colorA_t(0.25f);
    point3d_t pt = point3d_t(9, 9, 9);
    std::string s = "untouched";
    const std::string* sp = nullptr;
};

// Which reads succeed, by read type, for one stored parameter.
struct ReadResult {
    // The table fills these flags by position and they are all bools, so the compiler cannot catch
    // a swap. Keep this order in step with the rows: {0, 0, 1, 1, ...} means that the float and
    // double reads succeed.
    bool i, b, f, d, p, c, ca, pt, s, sp;
};

// Makes all ten reads without stopping at a failure. Each has its own output field, so a
// successful read cannot hide a stray write by a failed one.
ReadResult readAll(const parameter_t& par, Outs& o) {
    ReadResult r;
    r.i = par.getVal(o.i);
    r.b = par.getVal(o.b);
    r.f = par.getVal(o.f);
    r.d = par.getVal(o.d);
    r.p = par.getVal(o.p);
    r.c = par.getVal(o.c);
    r.ca = par.getVal(o.ca);
    r.pt = par.getVal(o.pt);
    r.s = par.getVal(o.s);
    r.sp = par.getVal(o.sp);
    return r;
}

} // namespace

// Pins the numbers themselves, so renumbering the codes fails here even if every use of the names
// still compiles.
TEST(Parameter, TypeCodes) {
    EXPECT_EQ(TYPE_NONE, -1);
    EXPECT_EQ(TYPE_INT, 1);
    EXPECT_EQ(TYPE_BOOL, 2);
    EXPECT_EQ(TYPE_FLOAT, 3);
    EXPECT_EQ(TYPE_STRING, 4);
    EXPECT_EQ(TYPE_POINT, 5);
    EXPECT_EQ(TYPE_COLOR, 6);
    EXPECT_EQ(TYPE_POINTER, 7);
}

// Three stored types answer two reads each: a number as float or double, a string by copy or by
// pointer, a colour with or without alpha. Nothing else converts, so an int cannot be read as a
// float.
TEST(Parameter, ReadsSucceedOnlyForTheStoredTypeAndAlwaysMarkRead) {
    int target = 0;
    struct Case {
        parameter_t par;
        int type;
        ReadResult expect; // i, b, f, d, p, c, ca, pt, s, sp
    } cases[] = {
        {parameter_t(), TYPE_NONE, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {parameter_t(42), TYPE_INT, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {parameter_t(false), TYPE_BOOL, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {parameter_t(2.5f), TYPE_FLOAT, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {parameter_t(2.5), TYPE_FLOAT, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {parameter_t(std::string("txt")), TYPE_STRING, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {parameter_t("literal"), TYPE_STRING, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}}, // not a bool
        {parameter_t(point3d_t(1, 2, 3)), TYPE_POINT, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {parameter_t(colorA_t(0.1f, 0.2f, 0.3f, 0.4f)), TYPE_COLOR, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
        {parameter_t(static_cast<void*>(&target)), TYPE_POINTER, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        EXPECT_EQ(k.par.type(), k.type);
        // Has to come before readAll, which sets the marker. It also shows that asking for type()
        // does not count as a read.
        EXPECT_FALSE(k.par.used);
        // New for each case, so a value read from one parameter cannot pass for a sentinel in the
        // next.
        Outs o;
        const Outs fresh;
        const ReadResult r = readAll(k.par, o);
        // In the TYPE_NONE row all ten reads fail and the marker is still set, so a refused read
        // counts as well.
        EXPECT_TRUE(k.par.used) << "a read through a read-only parameter marks it too";
        EXPECT_EQ(r.i, k.expect.i);
        EXPECT_EQ(r.b, k.expect.b);
        EXPECT_EQ(r.f, k.expect.f);
        EXPECT_EQ(r.d, k.expect.d);
        EXPECT_EQ(r.p, k.expect.p);
        EXPECT_EQ(r.c, k.expect.c);
        EXPECT_EQ(r.ca, k.expect.ca);
        EXPECT_EQ(r.pt, k.expect.pt);
        EXPECT_EQ(r.s, k.expect.s);
        EXPECT_EQ(r.sp, k.expect.sp);
        // Failed reads leave the caller's defaults alone.
        if (!r.i) {
            EXPECT_EQ(o.i, fresh.i);
        }
        if (!r.b) {
            EXPECT_EQ(o.b, fresh.b);
        }
        if (!r.f) {
            EXPECT_EQ(o.f, fresh.f);
        }
        if (!r.d) {
            EXPECT_EQ(o.d, fresh.d);
        }
        if (!r.p) {
            EXPECT_EQ(o.p, fresh.p);
        }
        if (!r.c) {
            EXPECT_EQ(o.c.R, fresh.c.R);
        }
        if (!r.ca) {
            EXPECT_EQ(o.ca.A, fresh.ca.A);
        }
        if (!r.pt) {
            EXPECT_EQ(o.pt.x, fresh.pt.x);
        }
        if (!r.s) {
            EXPECT_EQ(o.s, fresh.s);
        }
        if (!r.sp) {
            EXPECT_EQ(o.sp, nullptr);
        }
    }
}

TEST(Parameter, ValuesComeBackAsStored) {
    Outs o;
    // Reading from a temporary works here because the value is copied out before the temporary
    // dies. The string pointer form further down needs a named parameter that stays alive.
    EXPECT_TRUE(parameter_t(-42).getVal(o.i));
    EXPECT_EQ(o.i, -42);
    EXPECT_TRUE(parameter_t(true).getVal(o.b));
    EXPECT_TRUE(o.b);

    // A float is held as a double: read as double it is the float widened, which is not 0.1.
    const parameter_t fromFloat(0.1f);
    EXPECT_TRUE(fromFloat.getVal(o.d));
    EXPECT_EQ(o.d, static_cast<double>(0.1f));
    EXPECT_NE(o.d, 0.1);
    // Widening a float to double loses nothing, so narrowing it again gives exactly 0.1f and an
    // exact comparison is right.
    EXPECT_TRUE(fromFloat.getVal(o.f));
    EXPECT_EQ(o.f, 0.1f);
    // A double read as float narrows.
    const parameter_t fromDouble(0.1);
    EXPECT_TRUE(fromDouble.getVal(o.f));
    EXPECT_EQ(o.f, 0.1f);
    // Read after the float form to show that narrowing affects the output alone: the stored double
    // keeps its full precision.
    EXPECT_TRUE(fromDouble.getVal(o.d));
    EXPECT_EQ(o.d, 0.1);

    const parameter_t col(colorA_t(0.1f, 0.2f, 0.3f, 0.4f));
    color_t rgb;
    EXPECT_TRUE(col.getVal(rgb));
    EXPECT_EQ(rgb.R, 0.1f);
    EXPECT_EQ(rgb.G, 0.2f);
    EXPECT_EQ(rgb.B, 0.3f);
    colorA_t rgba;
    EXPECT_TRUE(col.getVal(rgba));
    EXPECT_EQ(rgba.B, 0.3f);
    EXPECT_EQ(rgba.A, 0.4f);
    // A colour without alpha is stored opaque.
    EXPECT_TRUE(parameter_t(color_t(0.5f)).getVal(rgba));
    // rgba still held alpha 0.4 from the read before, so the 1 must have been written by this one.
    EXPECT_EQ(rgba.A, 1.f);

    point3d_t p(0, 0, 0);
    EXPECT_TRUE(parameter_t(point3d_t(1, -2, 3)).getVal(p));
    EXPECT_EQ(p.x, 1.f);
    EXPECT_EQ(p.y, -2.f);
    EXPECT_EQ(p.z, 3.f);

    int target = 0;
    void* ptr = nullptr;
    EXPECT_TRUE(parameter_t(static_cast<void*>(&target)).getVal(ptr));
    EXPECT_EQ(ptr, &target);

    // The pointer form hands out the parameter's own string.
    const parameter_t str(std::string("hello"));
    const std::string* sp = nullptr;
    EXPECT_TRUE(str.getVal(sp));
    // Compares addresses, not text: no copy is made, so the pointer is good only while str exists.
    EXPECT_EQ(sp, &str.strValue);
    EXPECT_EQ(*sp, "hello");
}

TEST(Parameter, AssignmentChangesTypeAndKeepsReadMarker) {
    parameter_t par(std::string("old text"));
    std::string s;
    // Sets the marker through a real read, which the checks after the assignment depend on.
    EXPECT_TRUE(par.getVal(s));
    ASSERT_TRUE(par.used);

    par = 7;
    EXPECT_EQ(par.type(), TYPE_INT);
    EXPECT_TRUE(par.used) << "typed assignment keeps the marker";
    EXPECT_EQ(par.strValue, "old text") << "the old text stays, out of reach";
    // The type code decides, not the contents: strValue still holds text, yet the string read is
    // refused once the type is int.
    EXPECT_FALSE(par.getVal(s));
    int i = 0;
    EXPECT_TRUE(par.getVal(i));
    EXPECT_EQ(i, 7);

    par = std::string("new");
    EXPECT_EQ(par.type(), TYPE_STRING);
    EXPECT_TRUE(par.getVal(s));
    EXPECT_EQ(s, "new");
    // The other assignments leave the string alone.
    par = 7.f;
    EXPECT_EQ(par.strValue, "new");

    struct Case {
        // Lambdas without captures convert to plain function pointers, so one table can hold a
        // call to each assignment overload.
        void (*assign)(parameter_t&);
        int type;
    } cases[] = {
        {[](parameter_t& p) { p = true; }, TYPE_BOOL},
        {[](parameter_t& p) { p = 1.5f; }, TYPE_FLOAT},
        {[](parameter_t& p) { p = 1.5; }, TYPE_FLOAT},
        {[](parameter_t& p) { p = "literal"; }, TYPE_STRING},
        {[](parameter_t& p) { p = point3d_t(1, 1, 1); }, TYPE_POINT},
        {[](parameter_t& p) { p = colorA_t(1.f); }, TYPE_COLOR},
        {[](parameter_t& p) { p = static_cast<void*>(&p); }, TYPE_POINTER},
        {[](parameter_t& p) { p = 3; }, TYPE_INT},
    };
    for (const Case& k : cases) {
        // Starts as a marked int, so every row but the last must change the type, and none may
        // clear the marker.
        parameter_t q(1);
        q.used = true;
        k.assign(q);
        EXPECT_EQ(q.type(), k.type);
        EXPECT_TRUE(q.used);
    }

    // Copies carry the marker: assigning a fresh parameter resets it.
    par = parameter_t(3);
    EXPECT_FALSE(par.used);
    EXPECT_EQ(par.type(), TYPE_INT);
}

TEST(ParaMap, LookupOfAbsentNamesInsertsNothing) {
    paraMap_t map;
    int threads = -1;
    EXPECT_FALSE(map.lookupValue("threads", threads));
    EXPECT_EQ(threads, -1);
    EXPECT_TRUE(map.getDict().empty());

    // operator[] does insert, with no type, after which every typed lookup fails.
    EXPECT_EQ(map["threads"].type(), TYPE_NONE);
    EXPECT_EQ(map.getDict().size(), 1u);
    float f = 2.f;
    std::string s = "x";
    EXPECT_FALSE(map.lookupValue("threads", threads));
    EXPECT_FALSE(map.lookupValue("threads", f));
    EXPECT_FALSE(map.lookupValue("threads", s));
    EXPECT_EQ(threads, -1);
    EXPECT_EQ(f, 2.f);
    EXPECT_EQ(s, "x");
    // The three refused lookups marked the entry. at() is used for checking because, unlike
    // operator[], it cannot insert a name.
    EXPECT_TRUE(map.getDict().at("threads").used);
}

TEST(ParaMap, LookupNeverConvertsButMarksRead) {
    paraMap_t map;
    map["threads"] = parameter_t(4.0f);
    map["name"] = std::string("main");
    map["color"] = colorA_t(0.1f, 0.2f, 0.3f, 0.4f);
    map["unread"] = 1;

    const paraMap_t& view = map; // factories receive the map read-only
    int threads = 2;
    // The stored 4.0f is a whole number, but an int lookup is still refused and threads keeps its
    // default of 2.
    EXPECT_FALSE(view.lookupValue("threads", threads));
    EXPECT_EQ(threads, 2);
    // The marker records that the name was asked for, not that a value was delivered.
    EXPECT_TRUE(view.getDict().at("threads").used);
    double d = 0.0;
    EXPECT_TRUE(view.lookupValue("threads", d));
    EXPECT_EQ(d, 4.0);

    const std::string* name = nullptr;
    EXPECT_TRUE(view.lookupValue("name", name));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, "main");
    color_t c;
    EXPECT_TRUE(view.lookupValue("color", c));
    EXPECT_EQ(c.G, 0.2f);
    colorA_t ca;
    EXPECT_TRUE(view.lookupValue("color", ca));
    EXPECT_EQ(ca.A, 0.4f);

    EXPECT_FALSE(view.getDict().at("unread").used);
}

TEST(ParaMap, DictionaryIsOrderedByBytes) {
    paraMap_t map;
    // Inserted out of order, so the sequence collected below comes from the dictionary and not
    // from insertion.
    for (const char* key : {"b", "\xc3\xa9t\xc3\xa9", "B", "a", "z", "aa"}) map[key] = 1;
    std::vector<std::string> keys;
    for (const auto& entry : map.getDict()) keys.push_back(entry.first);
    // Upper case before lower case; bytes above 0x7f after 'z'.
    const std::vector<std::string> expect = {"B", "a", "aa", "b", "z", "\xc3\xa9t\xc3\xa9"};
    EXPECT_EQ(keys, expect);
}

TEST(ParaMap, Matrices) {
    paraMap_t map;
    matrix4x4_t out(2.f);
    EXPECT_FALSE(map.getMatrix("transform", out));
    EXPECT_EQ(out[0][0], 2.f);
    EXPECT_EQ(out.invalid(), 0);

    matrix4x4_t first(1.f);
    matrix4x4_t second(1.f);
    second.translate(1, 2, 3);
    // Set by hand, which tests that the flag is carried along without needing a failed inversion.
    second.invalidFlag = 1;
    map.setMatrix("transform", first);
    // The same name again replaces the first matrix. The translation 1, 2, 3 tells the two apart
    // when the elements are compared.
    map.setMatrix("transform", second);
    EXPECT_EQ(map.getMDict().size(), 1u);
    EXPECT_TRUE(map.getDict().empty()) << "matrices live apart from the parameters";
    ASSERT_TRUE(map.getMatrix("transform", out));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[r][c], second[r][c]);
    EXPECT_EQ(out.invalid(), 1) << "the invalid flag travels with the matrix";

    // A stored copy: changing the original afterwards changes nothing.
    second.setVal(0, 0, 5.f);
    ASSERT_TRUE(map.getMatrix("transform", out));
    EXPECT_EQ(out[0][0], 1.f);

    // Gives clear() a parameter to remove; until here only the matrix dictionary had an entry.
    map["x"] = 1;
    map.clear();
    EXPECT_TRUE(map.getDict().empty());
    EXPECT_TRUE(map.getMDict().empty());
}

TEST(ParaMap, CopiesKeepReadMarkersIndependently) {
    paraMap_t source;
    source["read"] = 1;
    source["fresh"] = 2.5;
    source.setMatrix("m", matrix4x4_t(1.f));
    int i = 0;
    ASSERT_TRUE(source.lookupValue("read", i));

    paraMap_t copy(source);
    paraMap_t assigned;
    // An entry the source lacks: the size of 2 checked below, not 3, proves that assignment
    // replaces the contents and does not merge them.
    assigned["other"] = true;
    assigned = source;
    for (const paraMap_t* m : {&copy, &assigned}) {
        EXPECT_EQ(m->getDict().size(), 2u);
        EXPECT_EQ(m->getMDict().size(), 1u);
        EXPECT_TRUE(m->getDict().at("read").used);
        EXPECT_FALSE(m->getDict().at("fresh").used);
    }

    double d = 0;
    // Marks the entry in one of three maps; the other two must stay unmarked, so no parameter is
    // shared between them.
    EXPECT_TRUE(copy.lookupValue("fresh", d));
    EXPECT_TRUE(copy.getDict().at("fresh").used);
    EXPECT_FALSE(source.getDict().at("fresh").used) << "reads through a copy do not mark the source";
    EXPECT_FALSE(assigned.getDict().at("fresh").used);

    // And the other way round: the source's own reads leave the copies alone.
    source.clear();
    EXPECT_EQ(copy.getDict().size(), 2u);
}

TEST(ParaMap, NodeListHoldsMapsByValue) {
    paraMapList_t nodes;
    paraMap_t node;
    node["type"] = std::string("texture_mapper");
    nodes.push_back(node);
    // Changes the local map after push_back; the list must still give the earlier text, since it
    // holds its own copy.
    node["type"] = std::string("changed");
    std::string type;
    EXPECT_TRUE(nodes.front().lookupValue("type", type));
    EXPECT_EQ(type, "texture_mapper");
}
