// Arrays: classes, shapes, data, structures, copies and ownership.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host_fixture.hpp"

namespace mervaxo::host::testing {
namespace {

// An address as the host's messages print it.
std::string addressText(const void *p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

struct Shape {
    const char *what;
    std::function<mxArray *()> make;
    mxClassID cls;
    const char *className;
    bool complex;
    std::vector<mwSize> dims;  // as the host reports them
    std::size_t elementSize;
};

std::function<mxArray *()> matrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c = mxREAL)
{
    return [=] { return mxCreateNumericMatrix(m, n, cls, c); };
}

std::function<mxArray *()> array(std::vector<mwSize> dims, mxClassID cls)
{
    return [=] { return mxCreateNumericArray(dims.size(), dims.data(), cls, mxREAL); };
}

std::vector<Shape> shapes()
{
    static const char *names[] = {"a", "b"};
    constexpr mwSize kHuge = std::numeric_limits<mwSize>::max();
    constexpr std::size_t kPointer = sizeof(void *);
    return {
        {"double 2x3", [] { return mxCreateDoubleMatrix(2, 3, mxREAL); },
         mxDOUBLE_CLASS, "double", false, {2, 3}, 8},
        {"complex double scalar", [] { return mxCreateDoubleMatrix(1, 1, mxCOMPLEX); },
         mxDOUBLE_CLASS, "double", true, {1, 1}, 8},
        {"double scalar", [] { return mxCreateDoubleScalar(0); },
         mxDOUBLE_CLASS, "double", false, {1, 1}, 8},
        {"empty double 0x0", matrix(0, 0, mxDOUBLE_CLASS),
         mxDOUBLE_CLASS, "double", false, {0, 0}, 8},
        {"empty complex 3x0", matrix(3, 0, mxDOUBLE_CLASS, mxCOMPLEX),
         mxDOUBLE_CLASS, "double", true, {3, 0}, 8},
        {"empty with a huge dimension", matrix(0, kHuge, mxDOUBLE_CLASS),
         mxDOUBLE_CLASS, "double", false, {0, kHuge}, 8},
        {"single 0x5", matrix(0, 5, mxSINGLE_CLASS), mxSINGLE_CLASS, "single", false, {0, 5}, 4},
        {"int8", matrix(1, 4, mxINT8_CLASS), mxINT8_CLASS, "int8", false, {1, 4}, 1},
        {"uint8", matrix(4, 1, mxUINT8_CLASS), mxUINT8_CLASS, "uint8", false, {4, 1}, 1},
        {"complex int16", matrix(2, 2, mxINT16_CLASS, mxCOMPLEX),
         mxINT16_CLASS, "int16", true, {2, 2}, 2},
        {"uint16", matrix(1, 1, mxUINT16_CLASS), mxUINT16_CLASS, "uint16", false, {1, 1}, 2},
        {"int32", matrix(1, 3, mxINT32_CLASS), mxINT32_CLASS, "int32", false, {1, 3}, 4},
        {"uint32", matrix(1, 3, mxUINT32_CLASS), mxUINT32_CLASS, "uint32", false, {1, 3}, 4},
        {"int64", matrix(2, 1, mxINT64_CLASS), mxINT64_CLASS, "int64", false, {2, 1}, 8},
        {"complex uint64", matrix(2, 1, mxUINT64_CLASS, mxCOMPLEX),
         mxUINT64_CLASS, "uint64", true, {2, 1}, 8},
        {"4-D single", array({2, 3, 1, 5}, mxSINGLE_CLASS),
         mxSINGLE_CLASS, "single", false, {2, 3, 1, 5}, 4},
        {"trailing singletons dropped", array({2, 3, 1, 1}, mxDOUBLE_CLASS),
         mxDOUBLE_CLASS, "double", false, {2, 3}, 8},
        {"second singleton kept", array({4, 1, 1}, mxINT8_CLASS),
         mxINT8_CLASS, "int8", false, {4, 1}, 1},
        {"one dimension given", array({6}, mxDOUBLE_CLASS),
         mxDOUBLE_CLASS, "double", false, {6, 1}, 8},
        {"no dimension given", array({}, mxDOUBLE_CLASS),
         mxDOUBLE_CLASS, "double", false, {1, 1}, 8},
        {"3-D empty", array({2, 0, 3}, mxUINT32_CLASS),
         mxUINT32_CLASS, "uint32", false, {2, 0, 3}, 4},
        {"logical 2x3x4", [] { const mwSize d[] = {2, 3, 4}; return mxCreateLogicalArray(3, d); },
         mxLOGICAL_CLASS, "logical", false, {2, 3, 4}, 1},
        {"char 1x5", [] { const mwSize d[] = {1, 5}; return mxCreateCharArray(2, d); },
         mxCHAR_CLASS, "char", false, {1, 5}, 2},
        {"empty char", [] { return mxCreateString(""); }, mxCHAR_CLASS, "char", false, {0, 0}, 2},
        {"struct 1x2", [] { return mxCreateStructMatrix(1, 2, 2, names); },
         mxSTRUCT_CLASS, "struct", false, {1, 2}, kPointer},
        {"struct without fields", [] { return mxCreateStructMatrix(1, 1, 0, nullptr); },
         mxSTRUCT_CLASS, "struct", false, {1, 1}, kPointer},
        {"empty struct", [] { return mxCreateStructMatrix(0, 0, 1, names); },
         mxSTRUCT_CLASS, "struct", false, {0, 0}, kPointer},
    };
}

TEST_F(HostTest, ArraysReportTheirClassShapeAndData)
{
    for (const Shape &c : shapes()) {
        SCOPED_TRACE(c.what);
        mxArray *a = c.make();
        ASSERT_NE(a, nullptr);

        std::size_t count = 1;
        std::size_t columns = 1;
        for (std::size_t i = 0; i < c.dims.size(); ++i) {
            count = c.dims[i] == 0 ? 0 : count * c.dims[i];
            if (i > 0)
                columns = c.dims[i] == 0 ? 0 : columns * c.dims[i];
        }
        ASSERT_EQ(mxGetNumberOfDimensions(a), c.dims.size());
        const mwSize *dims = mxGetDimensions(a);
        EXPECT_EQ(std::vector<mwSize>(dims, dims + c.dims.size()), c.dims);
        EXPECT_EQ(mxGetM(a), c.dims[0]);
        EXPECT_EQ(mxGetN(a), columns);
        EXPECT_EQ(mxGetNumberOfElements(a), count);
        EXPECT_EQ(mxIsEmpty(a), count == 0);
        EXPECT_EQ(mxGetElementSize(a), c.elementSize);
        EXPECT_EQ(mxGetClassID(a), c.cls);
        EXPECT_STREQ(mxGetClassName(a), c.className);
        EXPECT_EQ(mxIsComplex(a), c.complex);

        const bool numeric =
            c.cls != mxCHAR_CLASS && c.cls != mxLOGICAL_CLASS && c.cls != mxSTRUCT_CLASS;
        EXPECT_EQ(mxIsNumeric(a), numeric);
        EXPECT_EQ(mxIsDouble(a), c.cls == mxDOUBLE_CLASS);
        EXPECT_EQ(mxIsSingle(a), c.cls == mxSINGLE_CLASS);
        EXPECT_EQ(mxIsChar(a), c.cls == mxCHAR_CLASS);
        EXPECT_EQ(mxIsLogical(a), c.cls == mxLOGICAL_CLASS);
        EXPECT_EQ(mxIsStruct(a), c.cls == mxSTRUCT_CLASS);

        const bool hasData = count > 0 && c.cls != mxSTRUCT_CLASS;
        EXPECT_EQ(mxGetPr(a) != nullptr, hasData && c.cls == mxDOUBLE_CLASS);
        EXPECT_EQ(mxGetPi(a) != nullptr, hasData && c.cls == mxDOUBLE_CLASS && c.complex);
        EXPECT_EQ(mxGetData(a) != nullptr, hasData);
        EXPECT_EQ(mxGetImagData(a) != nullptr, hasData && c.complex);
        EXPECT_EQ(mxGetChars(a) != nullptr, hasData && c.cls == mxCHAR_CLASS);
        EXPECT_EQ(mxGetLogicals(a) != nullptr, hasData && c.cls == mxLOGICAL_CLASS);
        if (hasData) {
            // Zero-filled, and every byte of it ours to write.
            for (void *part : {mxGetData(a), mxGetImagData(a)}) {
                if (part == nullptr)
                    continue;
                auto *bytes = static_cast<unsigned char *>(part);
                const std::size_t n = count * c.elementSize;
                EXPECT_TRUE(std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; }));
                std::memset(bytes, 0x5A, n);
            }
        }
        if (!hasData) {
            EXPECT_EQ(mxGetScalar(a), 0.0);
        }
        mxDestroyArray(a);
    }
    EXPECT_TRUE(audit().events.empty());
}

TEST_F(HostTest, SmallDataIsZeroedAndApartWhateverArraysCameAndWentBefore)
{
    // Parts of 1 to 80 bytes, across every size where the host may keep data
    // differently (in the record, in a slab of small parts, an allocation of
    // its own): enough arrays of each to fill several slabs' worth, every
    // byte written with a mark of its array; half destroyed and made again,
    // the new ones start zeroed and no mark is lost.
    struct Case {
        mxClassID cls;
        mwSize n;
        mxComplexity c;
    };
    const Case cases[] = {
        {mxUINT8_CLASS, 1, mxREAL},   {mxUINT8_CLASS, 8, mxREAL},   {mxUINT8_CLASS, 9, mxREAL},
        {mxCHAR_CLASS, 8, mxREAL},    {mxCHAR_CLASS, 9, mxREAL},    {mxINT16_CLASS, 16, mxREAL},
        {mxDOUBLE_CLASS, 2, mxREAL},  {mxDOUBLE_CLASS, 3, mxREAL},  {mxDOUBLE_CLASS, 4, mxREAL},
        {mxDOUBLE_CLASS, 5, mxREAL},  {mxDOUBLE_CLASS, 8, mxREAL},  {mxDOUBLE_CLASS, 9, mxREAL},
        {mxDOUBLE_CLASS, 10, mxREAL}, {mxINT32_CLASS, 1, mxCOMPLEX}, {mxINT32_CLASS, 3, mxCOMPLEX},
        {mxDOUBLE_CLASS, 1, mxCOMPLEX}, {mxDOUBLE_CLASS, 8, mxCOMPLEX}, {mxSINGLE_CLASS, 17, mxCOMPLEX},
    };
    constexpr std::size_t kEach = 600;
    std::vector<mxArray *> arrays;
    std::vector<unsigned char> marks;
    const auto make = [](const Case &c) -> mxArray * {
        if (c.cls != mxCHAR_CLASS)
            return mxCreateNumericMatrix(1, c.n, c.cls, c.c);
        const mwSize d[] = {1, c.n};
        return mxCreateCharArray(2, d);
    };
    const auto parts = [](mxArray *a) {
        return std::vector<unsigned char *>{static_cast<unsigned char *>(mxGetData(a)),
                                            static_cast<unsigned char *>(mxGetImagData(a))};
    };
    const auto bytesOf = [](mxArray *a) { return mxGetNumberOfElements(a) * mxGetElementSize(a); };
    // A new array's parts are zero; then every byte gets the array's mark.
    const auto fresh = [&](std::size_t k) {
        const std::size_t n = bytesOf(arrays[k]);
        for (unsigned char *part : parts(arrays[k])) {
            if (part == nullptr)
                continue;
            ASSERT_TRUE(std::all_of(part, part + n, [](unsigned char b) { return b == 0; })) << k;
            std::memset(part, marks[k], n);
        }
    };
    const auto intact = [&](std::size_t k) {
        const std::size_t n = bytesOf(arrays[k]);
        for (unsigned char *part : parts(arrays[k])) {
            if (part != nullptr) {
                ASSERT_TRUE(std::all_of(part, part + n, [&](unsigned char b) { return b == marks[k]; }))
                    << k;
            }
        }
    };
    for (std::size_t round = 0; round < kEach; ++round) {
        for (const Case &c : cases) {
            arrays.push_back(make(c));
            marks.push_back(static_cast<unsigned char>(arrays.size() % 251 + 1));
            fresh(arrays.size() - 1);
        }
    }
    for (std::size_t k = 0; k < arrays.size(); k += 2) {
        mxDestroyArray(arrays[k]);
        arrays[k] = make(cases[k % std::size(cases)]);
        marks[k] = static_cast<unsigned char>(marks[k] % 250 + 2);
        fresh(k);
    }
    for (std::size_t k = 0; k < arrays.size(); ++k)
        intact(k);
    // Copies keep the data and have their own.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        mxArray *copy = mxDuplicateArray(arrays[k]);
        const std::size_t n = bytesOf(copy);
        for (std::size_t p = 0; p < 2; ++p) {
            if (parts(copy)[p] == nullptr)
                continue;
            EXPECT_NE(parts(copy)[p], parts(arrays[k])[p]);
            EXPECT_EQ(std::memcmp(parts(copy)[p], parts(arrays[k])[p], n), 0) << k;
        }
        mxDestroyArray(copy);
        intact(k);
    }
    for (mxArray *a : arrays)
        mxDestroyArray(a);
    EXPECT_TRUE(audit().events.empty());
}

TEST_F(HostTest, ScalarIsTheFirstRealElementAsDouble)
{
    struct Case {
        mxClassID cls;
        std::vector<unsigned char> first;  // bytes of the first element
        double expected;
    };
    auto bytesOf = [](auto v) {
        std::vector<unsigned char> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    const Case cases[] = {
        {mxDOUBLE_CLASS, bytesOf(-2.5), -2.5},
        {mxSINGLE_CLASS, bytesOf(1.5F), 1.5},
        {mxINT8_CLASS, bytesOf(std::int8_t{-5}), -5},
        {mxUINT8_CLASS, bytesOf(std::uint8_t{200}), 200},
        {mxINT16_CLASS, bytesOf(std::int16_t{-30000}), -30000},
        {mxUINT16_CLASS, bytesOf(std::uint16_t{60000}), 60000},
        {mxINT32_CLASS, bytesOf(std::int32_t{-2000000000}), -2000000000.0},
        {mxUINT32_CLASS, bytesOf(std::uint32_t{4000000000U}), 4000000000.0},
        {mxINT64_CLASS, bytesOf(std::int64_t{-(std::int64_t{1} << 53)}), -9007199254740992.0},
        {mxUINT64_CLASS, bytesOf(std::uint64_t{1} << 63), 9223372036854775808.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cls));
        mxArray *a = mxCreateNumericMatrix(1, 2, c.cls, mxCOMPLEX);
        std::memcpy(mxGetData(a), c.first.data(), c.first.size());
        std::memset(mxGetImagData(a), 0x11, c.first.size());  // the imaginary part is not read
        EXPECT_EQ(mxGetScalar(a), c.expected);
        mxDestroyArray(a);
    }

    const mwSize two[] = {1, 2};
    mxArray *logical = mxCreateLogicalArray(2, two);
    std::memset(mxGetLogicals(logical), 7, 1);  // any non-zero byte is true
    EXPECT_EQ(mxGetScalar(logical), 1.0);
    mxArray *text = mxCreateString("A");
    EXPECT_EQ(mxGetScalar(text), 65.0);
    const char *names[] = {"f"};
    mxArray *s = mxCreateStructMatrix(1, 1, 1, names);
    EXPECT_EQ(mxGetScalar(s), 0.0);
    for (mxArray *a : {logical, text, s})
        mxDestroyArray(a);
}

TEST_F(HostTest, QueriesOnWhatIsNotAnArrayAreHarmless)
{
    double onStack = 1.0;
    mxArray *notArrays[] = {nullptr, reinterpret_cast<mxArray *>(&onStack)};
    for (mxArray *p : notArrays) {
        SCOPED_TRACE(p == nullptr ? "null" : "stray");
        resetAudit();
        char buffer[4] = "abc";
        EXPECT_EQ(mxGetNumberOfElements(p), 0U);
        EXPECT_EQ(mxGetM(p), 0U);
        EXPECT_EQ(mxGetN(p), 0U);
        EXPECT_EQ(mxGetNumberOfDimensions(p), 0U);
        EXPECT_EQ(mxGetDimensions(p), nullptr);
        EXPECT_EQ(mxGetElementSize(p), 0U);
        EXPECT_EQ(mxGetClassID(p), mxUNKNOWN_CLASS);
        EXPECT_STREQ(mxGetClassName(p), "unknown");
        EXPECT_FALSE(mxIsEmpty(p) || mxIsComplex(p) || mxIsNumeric(p) || mxIsDouble(p) ||
                     mxIsSingle(p) || mxIsChar(p) || mxIsLogical(p) || mxIsStruct(p));
        EXPECT_EQ(mxGetPr(p), nullptr);
        EXPECT_EQ(mxGetPi(p), nullptr);
        EXPECT_EQ(mxGetData(p), nullptr);
        EXPECT_EQ(mxGetImagData(p), nullptr);
        EXPECT_EQ(mxGetChars(p), nullptr);
        EXPECT_EQ(mxGetLogicals(p), nullptr);
        EXPECT_EQ(mxGetScalar(p), 0.0);
        EXPECT_EQ(mxGetString(p, buffer, sizeof buffer), 1);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(mxArrayToString(p), nullptr);
        EXPECT_EQ(mxGetField(p, 0, "a"), nullptr);
        EXPECT_EQ(mxGetFieldByNumber(p, 0, 0), nullptr);
        EXPECT_EQ(mxGetFieldNameByNumber(p, 0), nullptr);
        EXPECT_EQ(mxGetNumberOfFields(p), 0);
        EXPECT_EQ(mxAddField(p, "a"), -1);
        mxSetField(p, 0, "a", nullptr);
        EXPECT_EQ(mxDuplicateArray(p), nullptr);
        mexMakeArrayPersistent(p);
        mxDestroyArray(p);

        // One event for each operation above; destroying null is no breach.
        const std::size_t expected = p == nullptr ? 33 : 34;
        EXPECT_EQ(eventsOf("bad-array"), expected);
        EXPECT_EQ(audit().events.size(), expected);
    }
}

TEST_F(HostTest, ADestroyedArrayIsNoLongerAnArray)
{
    // Queried first, so the host's cache of live arrays holds it when it goes.
    mxArray *a = mxCreateDoubleScalar(7.0);
    ASSERT_EQ(mxGetScalar(a), 7.0);
    ASSERT_TRUE(mxIsDouble(a));
    mxDestroyArray(a);
    resetAudit();
    EXPECT_EQ(mxGetScalar(a), 0.0);
    EXPECT_EQ(mxGetPr(a), nullptr);
    EXPECT_FALSE(mxIsDouble(a));
    EXPECT_EQ(mxGetNumberOfElements(a), 0U);
    mxDestroyArray(a);
    EXPECT_EQ(eventsOf("bad-array"), 5U);
}

TEST_F(HostTest, ManyArraysAreEachKnownUntilDestroyed)
{
    // Enough arrays for the host's table of live arrays to grow several
    // times, destroyed in a scattered order (every third, then the rest
    // from the end); at each stage every array is told apart exactly: the
    // live ones answer, the destroyed ones are refused.
    constexpr std::size_t kCount = 5000;
    std::vector<mxArray *> arrays;
    for (std::size_t k = 0; k < kCount; ++k)
        arrays.push_back(mxCreateDoubleMatrix(1, k % 7 + 1, mxREAL));
    EXPECT_EQ(newArrays(), kCount);
    std::vector<bool> alive(kCount, true);
    const auto check = [&](const char *stage) {
        SCOPED_TRACE(stage);
        resetAudit();
        std::size_t refused = 0;
        for (std::size_t k = 0; k < kCount; ++k) {
            if (alive[k]) {
                ASSERT_EQ(mxGetN(arrays[k]), k % 7 + 1) << k;
            } else {
                EXPECT_EQ(mxGetN(arrays[k]), 0U) << k;
                ++refused;
            }
        }
        EXPECT_EQ(eventsOf("bad-array"), refused);
    };
    check("all made");
    for (std::size_t k = 0; k < kCount; k += 3) {
        mxDestroyArray(arrays[k]);
        alive[k] = false;
    }
    check("every third destroyed");
    for (std::size_t k = kCount; k-- > 0;) {
        if (!alive[k] || k < 8)
            continue;
        mxDestroyArray(arrays[k]);
        alive[k] = false;
    }
    check("all but a few destroyed");
    for (std::size_t k = 0; k < 8; ++k)
        if (alive[k])
            mxDestroyArray(arrays[k]);
    EXPECT_EQ(newArrays(), 0U);
}

TEST_F(HostTest, FieldNamesStayWhereTheyAreAsFieldsAreAddedAndCopiesHaveTheirOwn)
{
    const char *names[] = {"Size", "Name", "Board"};
    mxArray *s = mxCreateStructMatrix(1, 1, 3, names);
    std::vector<const char *> given;
    for (int f = 0; f < 3; ++f)
        given.push_back(mxGetFieldNameByNumber(s, f));
    // Names added one by one, many of them: every name given out earlier
    // still reads as it did.
    std::vector<std::string> added;
    for (int k = 0; k < 40; ++k) {
        added.push_back("Field" + std::to_string(k));
        ASSERT_EQ(mxAddField(s, added.back().c_str()), 3 + k);
        given.push_back(mxGetFieldNameByNumber(s, 3 + k));
    }
    ASSERT_EQ(mxGetNumberOfFields(s), 43);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(mxGetFieldNameByNumber(s, f), given[static_cast<std::size_t>(f)]);
        EXPECT_STREQ(given[static_cast<std::size_t>(f)], names[f]);
    }
    for (int k = 0; k < 40; ++k) {
        EXPECT_EQ(mxGetFieldNameByNumber(s, 3 + k), given[static_cast<std::size_t>(3 + k)]);
        EXPECT_STREQ(given[static_cast<std::size_t>(3 + k)], added[static_cast<std::size_t>(k)].c_str());
    }
    mxSetField(s, 0, "Field39", mxCreateDoubleScalar(39));
    EXPECT_EQ(mxGetScalar(mxGetField(s, 0, "Field39")), 39.0);

    // A copy's names are its own: they outlive the original.
    mxArray *copy = mxDuplicateArray(s);
    mxDestroyArray(s);
    ASSERT_EQ(mxGetNumberOfFields(copy), 43);
    EXPECT_STREQ(mxGetFieldNameByNumber(copy, 1), "Name");
    EXPECT_STREQ(mxGetFieldNameByNumber(copy, 42), "Field39");
    EXPECT_EQ(mxGetScalar(mxGetField(copy, 0, "Field39")), 39.0);
    EXPECT_STREQ(mxGetFieldNameByNumber(copy, 2), "Board");
    mxDestroyArray(copy);

    // Duplicate and empty names are refused as the structure is made.
    const char *twice[] = {"Size", "Size"};
    const CallOutcome refused = callInModule([&] { mxCreateStructMatrix(1, 1, 2, twice); });
    EXPECT_TRUE(refused.endedByError);
    EXPECT_EQ(refused.error, "mxCreateStructArray: duplicate field name 'Size'");
    EXPECT_TRUE(audit().events.empty());
}

TEST_F(HostTest, CopiesShareFieldNamesYetEachStructureGoesItsOwnWay)
{
    // The original, a copy and a copy of the copy, destroyed in every order;
    // a field added to one of them is that one's alone.
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto &order : orders) {
        const std::string which = std::to_string(order[0]) + std::to_string(order[1]) +
                                  std::to_string(order[2]);
        const char *names[] = {"Name"};
        mxArray *s[3] = {mxCreateStructMatrix(1, 1, 1, names), nullptr, nullptr};
        mxSetField(s[0], 0, "Name", mxCreateString("rig_0/pci"));
        s[1] = mxDuplicateArray(s[0]);
        ASSERT_EQ(mxAddField(s[1], "OtherOutputs"), 1) << which;  // two fields, then three
        mxSetField(s[1], 0, "OtherOutputs", mxCreateDoubleScalar(32));
        s[2] = mxDuplicateArray(s[1]);
        ASSERT_EQ(mxAddField(s[2], "Extra"), 2) << which;
        ASSERT_EQ(mxAddField(s[0], "Other"), 1) << which;
        const std::vector<std::vector<std::string>> fields = {
            {"Name", "Other"}, {"Name", "OtherOutputs"}, {"Name", "OtherOutputs", "Extra"}};
        for (int gone = 0; gone < 3; ++gone) {
            for (int k = 0; k < 3; ++k) {
                if (s[k] == nullptr)
                    continue;
                const auto &expected = fields[static_cast<std::size_t>(k)];
                ASSERT_EQ(mxGetNumberOfFields(s[k]), static_cast<int>(expected.size())) << which;
                for (std::size_t f = 0; f < expected.size(); ++f)
                    EXPECT_STREQ(mxGetFieldNameByNumber(s[k], static_cast<int>(f)),
                                 expected[f].c_str())
                        << which << " structure " << k;
                char text[16];
                EXPECT_EQ(mxGetString(mxGetField(s[k], 0, "Name"), text, sizeof text), 0);
                EXPECT_STREQ(text, "rig_0/pci") << which << " structure " << k;
                if (k > 0) {
                    EXPECT_EQ(mxGetScalar(mxGetField(s[k], 0, "OtherOutputs")), 32.0) << which;
                }
            }
            mxDestroyArray(s[order[gone]]);
            s[order[gone]] = nullptr;
        }
        EXPECT_EQ(newArrays(), 0U) << which;
    }
    EXPECT_TRUE(audit().events.empty());
}

TEST_F(HostTest, StructuresOwnTheirFields)
{
    const char *names[] = {"Size", "Name"};
    mxArray *s = mxCreateStructMatrix(1, 2, 2, names);
    EXPECT_EQ(mxGetNumberOfFields(s), 2);
    EXPECT_STREQ(mxGetFieldNameByNumber(s, 1), "Name");
    EXPECT_EQ(mxGetFieldNameByNumber(s, 2), nullptr);
    EXPECT_EQ(mxGetField(s, 0, "Size"), nullptr);  // fields start empty

    mxArray *size = mxCreateDoubleScalar(8);
    mxSetField(s, 1, "Size", size);
    EXPECT_EQ(mxGetField(s, 1, "Size"), size);
    EXPECT_EQ(mxGetFieldByNumber(s, 1, 0), size);
    EXPECT_EQ(mxGetField(s, 0, "Size"), nullptr);
    EXPECT_EQ(mxGetField(s, 2, "Size"), nullptr);  // past the last element
    EXPECT_EQ(mxGetField(s, 1, "size"), nullptr);  // names are exact
    EXPECT_EQ(mxGetField(s, 1, nullptr), nullptr);
    EXPECT_EQ(mxGetFieldByNumber(s, 1, 2), nullptr);
    EXPECT_EQ(mxGetFieldByNumber(s, 1, -1), nullptr);

    // Replacing a value destroys the old one.
    const std::size_t before = newArrays();
    mxSetField(s, 1, "Size", mxCreateDoubleScalar(16));
    EXPECT_EQ(newArrays(), before);
    EXPECT_EQ(mxGetScalar(mxGetField(s, 1, "Size")), 16.0);

    // A new field keeps the values in place.
    mxSetField(s, 0, "Name", mxCreateString("pci"));
    EXPECT_EQ(mxAddField(s, "Extra"), 2);
    EXPECT_EQ(mxAddField(s, "Extra"), -1);
    EXPECT_EQ(mxAddField(s, ""), -1);
    EXPECT_EQ(mxGetNumberOfFields(s), 3);
    EXPECT_EQ(mxGetScalar(mxGetField(s, 1, "Size")), 16.0);
    EXPECT_EQ(mxGetScalar(mxGetField(s, 0, "Name")), 'p');
    EXPECT_EQ(mxGetField(s, 1, "Extra"), nullptr);

    // Nested structures, and stores that would break ownership.
    mxArray *inner = mxCreateStructMatrix(1, 1, 2, names);
    mxSetField(s, 0, "Extra", inner);
    mxSetField(inner, 0, "Size", mxCreateDoubleScalar(1));
    resetAudit();
    mxSetField(inner, 0, "Name", s);                          // would hold itself
    mxSetField(s, 1, "Extra", mxGetField(s, 1, "Size"));      // a field already
    mxArray *loose = mxCreateDoubleScalar(2);
    mxSetField(s, 0, "Missing", loose);                       // no such field: still the caller's
    EXPECT_EQ(eventsOf("bad-array"), 2U);
    EXPECT_EQ(audit().events.at(0).detail, "mxSetField(" + addressText(inner) + ", 0, 'Name', " +
                                               addressText(s) +
                                               "): the structure would hold itself");
    EXPECT_EQ(mxGetField(inner, 0, "Name"), nullptr);
    EXPECT_EQ(mxGetField(s, 1, "Extra"), nullptr);
    mxDestroyArray(loose);

    // A field is never destroyed on its own; the structure takes all with it.
    mxDestroyArray(inner);
    EXPECT_EQ(eventsOf("bad-array"), 3U);
    EXPECT_EQ(mxGetScalar(mxGetField(inner, 0, "Size")), 1.0);
    mxSetField(s, 0, "Extra", nullptr);  // clearing a field destroys its value
    EXPECT_EQ(newArrays(), 3U);          // s, its Size and its Name
    mxDestroyArray(s);
    EXPECT_EQ(newArrays(), 0U);
}

TEST_F(HostTest, CellsOwnTheirElements)
{
    mxArray *c = mxCreateCellMatrix(2, 2);
    EXPECT_TRUE(mxIsCell(c));
    EXPECT_FALSE(mxIsStruct(c));
    EXPECT_FALSE(mxIsNumeric(c));
    EXPECT_STREQ(mxGetClassName(c), "cell");
    EXPECT_EQ(mxGetClassID(c), mxCELL_CLASS);
    EXPECT_EQ(mxGetNumberOfElements(c), 4U);
    EXPECT_EQ(mxGetData(c), nullptr);  // a cell's elements are arrays, not data
    EXPECT_EQ(mxGetPr(c), nullptr);
    EXPECT_EQ(mxGetScalar(c), 0.0);
    EXPECT_EQ(mxGetCell(c, 3), nullptr);  // elements start empty
    EXPECT_EQ(mxGetCell(c, 4), nullptr);  // past the last element

    mxArray *eight = mxCreateDoubleScalar(8);
    mxSetCell(c, 3, eight);
    EXPECT_EQ(mxGetCell(c, 3), eight);
    const std::size_t before = newArrays();
    mxSetCell(c, 3, mxCreateString("pci"));  // the element it replaces goes
    EXPECT_EQ(newArrays(), before);
    EXPECT_TRUE(mxIsChar(mxGetCell(c, 3)));

    // Stores that would break ownership are refused and recorded.
    mxArray *inner = mxCreateCellMatrix(1, 1);
    mxSetCell(c, 0, inner);
    resetAudit();
    mxSetCell(inner, 0, c);               // would hold itself
    mxSetCell(c, 1, mxGetCell(c, 3));     // held already
    mxDestroyArray(inner);                // an element is never destroyed on its own
    EXPECT_EQ(eventsOf("bad-array"), 3U);
    EXPECT_EQ(audit().events.at(1).detail, "mxSetCell(" + addressText(c) + ", 1, " +
                                               addressText(mxGetCell(c, 3)) +
                                               "): the value is held by a structure or cell already");
    EXPECT_EQ(mxGetCell(inner, 0), nullptr);
    EXPECT_EQ(mxGetCell(c, 1), nullptr);

    // A copy is deep; the cell takes its elements with it.
    mxArray *copy = mxDuplicateArray(c);
    EXPECT_TRUE(mxIsCell(copy));
    EXPECT_NE(mxGetCell(copy, 3), mxGetCell(c, 3));
    EXPECT_TRUE(mxIsCell(mxGetCell(copy, 0)));
    mxDestroyArray(copy);
    EXPECT_EQ(newArrays(), 3U);  // c, inner and the text
    const mwSize dims[3] = {1, 2, 3};
    mxArray *three = mxCreateCellArray(3, dims);
    EXPECT_EQ(mxGetNumberOfDimensions(three), 3U);
    EXPECT_EQ(mxGetNumberOfElements(three), 6U);
    mxDestroyArray(three);
    mxDestroyArray(c);
    EXPECT_EQ(newArrays(), 0U);
}

TEST_F(HostTest, FunctionHandlesAreScalarsWithoutData)
{
    mxArray *f = makeFunctionHandle("@sin");
    EXPECT_TRUE(mxIsFunctionHandle(f));
    EXPECT_STREQ(mxGetClassName(f), "function_handle");
    EXPECT_EQ(mxGetClassID(f), mxFUNCTION_CLASS);
    EXPECT_EQ(mxGetM(f), 1U);
    EXPECT_EQ(mxGetN(f), 1U);
    EXPECT_FALSE(mxIsNumeric(f));
    EXPECT_FALSE(mxIsChar(f));
    EXPECT_FALSE(mxIsEmpty(f));
    EXPECT_EQ(mxGetData(f), nullptr);
    EXPECT_EQ(mxGetScalar(f), 0.0);
    EXPECT_EQ(functionHandleText(f), "@sin");
    mxArray *copy = mxDuplicateArray(f);
    EXPECT_EQ(functionHandleText(copy), "@sin");
    mxArray *number = mxCreateDoubleScalar(0);
    EXPECT_FALSE(mxIsFunctionHandle(number));
    EXPECT_EQ(functionHandleText(number), "");
    mxDestroyArray(number);
    mxDestroyArray(copy);
    EXPECT_TRUE(audit().events.empty());
    mxDestroyArray(f);
}

TEST_F(HostTest, DuplicatesAreDeep)
{
    const char *names[] = {"Caps", "Label"};
    mxArray *original = mxCreateStructMatrix(2, 1, 2, names);
    mxArray *values = mxCreateDoubleMatrix(1, 2, mxCOMPLEX);
    mxGetPr(values)[1] = 3;
    mxGetPi(values)[1] = -4;
    mxSetField(original, 1, "Caps", values);
    const char *innerNames[] = {"Label"};
    mxArray *inner = mxCreateStructMatrix(1, 1, 1, innerNames);
    mxSetField(inner, 0, "Label", mxCreateString("in"));
    mxSetField(original, 0, "Label", inner);

    mxArray *copy = mxDuplicateArray(original);
    EXPECT_EQ(newArrays(), 8U);  // four arrays, each copied
    mxArray *copiedValues = mxGetField(copy, 1, "Caps");
    ASSERT_NE(copiedValues, nullptr);
    EXPECT_NE(copiedValues, values);
    mxGetPr(values)[1] = 0;
    mxGetPi(values)[1] = 0;
    EXPECT_EQ(mxGetPr(copiedValues)[1], 3);
    EXPECT_EQ(mxGetPi(copiedValues)[1], -4);
    char text[4];
    mxGetString(mxGetField(mxGetField(copy, 0, "Label"), 0, "Label"), text, sizeof text);
    EXPECT_STREQ(text, "in");
    EXPECT_EQ(mxGetField(copy, 0, "Caps"), nullptr);

    mxDestroyArray(original);
    EXPECT_EQ(newArrays(), 4U);
    mxDestroyArray(copy);
    EXPECT_TRUE(audit().events.empty());
}

TEST_F(HostTest, ArraysOfTheHostSurviveCalls)
{
    mxArray *param = mxCreateDoubleScalar(0.01);
    const char *names[] = {"Size"};
    mxArray *caps = mxCreateStructMatrix(1, 1, 1, names);
    mxSetField(caps, 0, "Size", mxCreateDoubleScalar(8));
    const CallOutcome outcome = callInModule([&] {
        mxDestroyArray(param);
        mxDestroyArray(mxGetField(caps, 0, "Size"));
        mxSetField(caps, 0, "Size", mxCreateDoubleScalar(9));  // not the module's to change
        mexMakeArrayPersistent(param);
        mxArray *own = mxCreateDoubleScalar(1);
        mexMakeArrayPersistent(own);  // kept beyond the call
        mxArray *field = mxCreateDoubleScalar(2);
        mxArray *box = mxCreateStructMatrix(1, 1, 1, names);
        mxSetField(box, 0, "Size", field);
        mxDestroyArray(box);
    });
    EXPECT_FALSE(outcome.endedByError) << outcome.error;
    const Audit a = audit();
    EXPECT_EQ(a.hostArraysDestroyed, 2U);
    EXPECT_EQ(a.arraysLeaked, 1U);  // the array made in the call to store in caps
    EXPECT_EQ(eventsOf("bad-array"), 2U);
    EXPECT_EQ(mxGetScalar(param), 0.01);
    EXPECT_EQ(mxGetScalar(mxGetField(caps, 0, "Size")), 8.0);
    EXPECT_EQ(newArrays(), 4U);  // param, caps and its field, the persistent one
    releasePersistent();
    mxDestroyArray(param);
    mxDestroyArray(caps);
}

}  // namespace
}  // namespace mervaxo::host::testing
