#include "tests/support/host_block.hpp"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "host/embedded/embedded_host.hpp"
#include "host/protocol.h"
#include "tests/support/host_arrays.hpp"

namespace mervaxo::test {

std::vector<mxArray *> defaultParams(HostArrays &arrays)
{
    return {arrays.scalar(0.01),          arrays.text(kDefaultBoard),
            arrays.scalar(768.0),         arrays.doubles({1.0, 2.0}),
            arrays.doubles({1, 2, 3}),    arrays.scalar(0.5),
            arrays.scalar(0.0),           arrays.scalar(0.0)};
}

// ---- lumbrec ---------------------------------------------------------------

namespace {

std::string textOf(const mxArray *a)
{
    if (a == nullptr || !mxIsChar(a))
        return {};
    std::vector<char> buffer(mxGetNumberOfElements(a) * 4 + 1, '\0');
    mxGetString(a, buffer.data(), buffer.size());
    return buffer.data();
}

mxArray *capsWithSize(mxArray *size)
{
    return make::structure({{MVX_CAPS_NAME, make::text("board")},
                            {MVX_CAPS_OTHER_OUTPUTS, make::structure({{MVX_CAPS_SIZE, size}})}});
}

}  // namespace

Lumbrec::Lumbrec()
{
    host::registerFunction(MVX_DRIVER_QUERY, [this](int nOut, mxArray *out[], int nIn,
                                                    mxArray *in[]) {
        Call call;
        call.nOut = nOut;
        call.nIn = nIn;
        if (nIn >= 1)
            call.command = textOf(in[0]);
        if (nIn >= 2) {
            call.board = in[1];
            call.boardIsChar = mxIsChar(in[1]);
            call.boardText = textOf(in[1]);
        }
        calls.push_back(call);

        if (call.command != MVX_DRIVER_REQUEST || nOut < 1)
            host::fail("lumbrec: unknown request");
        if (reply == Reply::Fail)
            host::fail(failure);

        double count = 0.0;
        if (auto it = boards.find(call.boardText); it != boards.end())
            count = it->second;
        else if (otherwise)
            count = *otherwise;
        else
            host::fail("lumbrec: no driver for board \"" + call.boardText + "\"");

        switch (reply) {
        case Reply::Caps: out[0] = capsWithSize(make::scalar(count)); break;
        case Reply::WithoutOtherOutputs:
            out[0] = make::structure(
                {{"AnalogInputs", make::structure({{MVX_CAPS_SIZE, make::scalar(count)}})}});
            break;
        case Reply::WithoutSize:
            out[0] = make::structure(
                {{MVX_CAPS_OTHER_OUTPUTS, make::structure({{"Width", make::scalar(count)}})}});
            break;
        case Reply::OtherOutputsNotStruct:
            out[0] = make::structure({{MVX_CAPS_OTHER_OUTPUTS, make::scalar(count)}});
            break;
        case Reply::SizeEmpty: out[0] = capsWithSize(make::empty()); break;
        case Reply::SizeStruct:
            out[0] = capsWithSize(make::structure({{MVX_CAPS_SIZE, make::scalar(count)}}));
            break;
        case Reply::NotStruct: out[0] = make::scalar(count); break;
        case Reply::EmptyStruct: out[0] = make::structArray(0, 0, {MVX_CAPS_OTHER_OUTPUTS}); break;
        case Reply::Fail: break;
        }
        for (int i = 1; i < nOut; ++i)
            out[i] = make::empty();
    });
}

Lumbrec::~Lumbrec() { host::unregisterFunction(MVX_DRIVER_QUERY); }

std::string auditEvents()
{
    const host::Audit a = host::audit();
    std::ostringstream text;
    text << "arrays_leaked=" << a.arraysLeaked << " host_arrays_destroyed="
         << a.hostArraysDestroyed << " bad_frees=" << a.badFrees
         << " persistent_outstanding=" << a.persistentOutstanding;
    for (const auto &e : a.events)
        text << "\n  [" << e.rule << "] " << e.detail << " (" << e.call << ")";
    return text.str();
}

}  // namespace mervaxo::test
