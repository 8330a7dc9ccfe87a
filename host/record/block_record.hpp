// The host's record for one block: the SimStruct the module is called with
// and the host's side of it. It is the one host-side block record of the
// project.
//
// The record offers every service a block record carries and owns
// everything it points at:
//  - one tunability attribute word per dialog parameter, each starting at 1;
//  - port-count callbacks that make the port records, or refuse;
//  - sample-time arrays, made after the initialisation call;
//  - a model-information record with a generic function that copies each
//    run-time parameter record it accepts (the list it points at too, or
//    not: see HostSettings), and a name-value writer that reads each pair;
//  - a second method table.
// What the module asked of these services is kept in a typed log (CallLog),
// and HostSettings says what the host accepts, refuses and keeps.
//
// The record uses only the array functions of host/services.h, so it builds
// against every host the module builds against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/record/call_log.hpp"
#include "host/record/known_memory.hpp"
#include "host/record/settings.hpp"
#include "host/short_list.hpp"
#include "host/simstruc.h"

namespace mervaxo::record {

using host::ShortList;

// The host's copy of one run-time parameter record: the module's record
// lives only for the registration call.
struct RunTimeParamCopy {
    std::string name;
    ShortList<mvxDim, 2> dims;            // the dimension list as the block passed it
    const mvxDim *dimsAsPassed = nullptr; // the pointer the block passed
    ShortList<int, 2> dialogIndices;
    ssParamRec rec{};                     // what the module sees; data as passed
    const void *registeredData = nullptr;
    bool dataInHostArray = false;         // the registered data lay in a host array
    bool current = false;                 // registered since the count was last set
    std::size_t registeredElements = 0;   // elements its dimensions described then
};

// A run-time parameter record as it stands, with its data read through the
// record's data pointer within what the host knows it may read. Both parts
// are shared: views of the same record or data, taken at several calls or
// of several blocks, may hold them once.
struct RunTimeParamView {
    // What the record says of itself, its data apart.
    struct Head {
        std::size_t index = 0;
        std::string name;
        int type = 0;
        bool complex = false;
        std::vector<mvxDim> dims;
        std::vector<int> dialog;
        int transformed = 0;
        std::string dimsNote;  // when the host could not read the list it holds
    };
    std::shared_ptr<const Head> head;
    // data->readable false: no data; data->note: why so.
    std::shared_ptr<const Numbers> data;
};

struct InputPortView {
    std::int32_t width = 0;
    bool contiguous = false;
    bool feedthrough = false;
    bool reusable = false;
};

// The record after a call: sample time 0, attributes, ports, methods.
struct BlockView {
    std::optional<std::pair<double, double>> sampleTime;  // period, offset
    std::vector<std::int32_t> tunable;
    std::vector<InputPortView> inputPorts;
    std::vector<std::int32_t> outputPortWidths;
    // Names of the filled method-table slots: static texts, the same for
    // every record.
    std::vector<const char *> methods;
};

class BlockRecord {
public:
    // Whether the record destroys a dialog array it is given: an owned one
    // when it is replaced (see HostSettings::keepReplacedArrays) or at the
    // record's end; a borrowed one never.
    enum class Ownership { Borrowed, Owned };

    BlockRecord(std::string name, std::string path, HostSettings settings = {});
    ~BlockRecord();
    BlockRecord(const BlockRecord &) = delete;
    BlockRecord &operator=(const BlockRecord &) = delete;

    SimStruct *simStruct();
    const SimStruct *simStruct() const;
    // The record's address as an initialisation call carries it; none when
    // a double cannot hold it exactly.
    std::optional<double> address() const;
    // True when p is the address of a live record made here.
    static bool isRecord(const void *p);

    const HostSettings &settings() const { return settings_; }
    HostSettings &settings() { return settings_; }

    // ---- dialog parameters ----------------------------------------------

    // The parameter table, every attribute word set to 1 (tunable).
    void setParameters(const std::vector<const mxArray *> &params, Ownership = Ownership::Borrowed);
    // Replaces parameter i and nothing else (an owned array it replaces is
    // kept to the record's end).
    void setParameter(int i, const mxArray *value, Ownership = Ownership::Borrowed);
    // A tune, as a host makes one between calls: parameter i becomes value,
    // which the record owns from now. As the settings say, the replaced
    // array (when the record owns it) is destroyed at once or kept, and the
    // records made from parameter i point at the new array's list.
    void tune(int i, mxArray *value);
    int parameterCount() const { return static_cast<int>(params_.size()); }
    const mxArray *parameter(int i) const { return params_.at(static_cast<std::size_t>(i)); }
    bool tunable(int i) const { return attributes_.at(static_cast<std::size_t>(i)) != 0; }
    std::vector<std::int32_t> &attributes() { return attributes_; }

    // ---- the host's side of a call ----------------------------------------

    // Before each call: clears the error status, the log and the per-call
    // counts of accepted registrations and pairs.
    void beginCall();
    // The error status text after a call, if any.
    std::optional<std::string> errorStatus() const;
    // After an initialisation call: makes the sample-time arrays.
    void afterInit();
    // Before a method call: the host argument word and the dimensions-method
    // bit, and the host's arrays sized as the record declares. Returns an
    // error text when the declared counts are beyond the host.
    std::optional<std::string> prepareMethodCall(std::int32_t hostArg,
                                                 std::optional<bool> dimsBit);
    void markSampleTimesSet() { sampleTimesSet_ = true; }
    // The host argument word and the dimensions-method bit alone, as a host
    // sets them between calls.
    void setHostArg(std::int32_t hostArg);
    void setDimsMethodBit(bool on);
    // A record for another block's life, its storage kept: the arrays it
    // owns destroyed, no parameters, no known memory, the given settings,
    // then reset().
    void restart(const HostSettings &settings);
    // Back to the record as it was made: no sizes, methods, ports, run-time
    // parameters or error status; parameters and settings stay.
    void reset();

    // ---- what the module did ----------------------------------------------

    // Since the last beginCall (or the record's making).
    const CallLog &log() const
    {
        static const CallLog none;
        return log_ ? *log_ : none;
    }
    // Off: the services keep no log and read no pair (a benchmark's loop).
    void setLogging(bool on) { logging_ = on; }

    // The host's copy of run-time parameter i, or null.
    const RunTimeParamCopy *runTimeParam(int i) const;
    RunTimeParamCopy *runTimeParam(int i);
    int numRunTimeParams() const { return ss().numRunTimeParams; }
    // The host's run-time parameter records as they stand, with the first
    // `keep` elements of each one's data.
    std::vector<RunTimeParamView> runTimeParamViews(std::size_t keep = SIZE_MAX) const;
    // Run-time parameter record i as it stands, as runTimeParamViews has it,
    // written into head and data, whose storage is reused: a reader that
    // compares the records of many blocks allocates nothing for one alike.
    // False, both left as they were, when i is no current record.
    bool readRunTimeParam(std::size_t i, RunTimeParamView::Head &head, Numbers &data,
                          std::size_t keep = SIZE_MAX) const;
    BlockView blockView() const;
    // The same view written into `into`, whose lists keep their storage.
    void readBlockView(BlockView &into) const;
    std::optional<std::pair<double, double>> sampleTime() const;

    // Where the host can tell how far memory the module allocated reaches
    // (the embedded host tracks every block it gives out): bytes from p to
    // the end of its block, none when unknown.
    void setAllocationExtent(std::function<std::optional<std::size_t>(const void *)> f)
    {
        allocationExtent_ = std::move(f);
    }
    const KnownMemory &knownMemory() const { return known_; }

    // ---- the record as a test or the fuzzer arranges it -------------------

    // n sample-time and offset entries, each fill; the count word is set too.
    void prepareSampleTimes(int n, double fill);
    // n output ports of the given width, their signals filled with fill.
    void giveOutputPorts(int n, int width, double fill);
    void removeGenericFunction() { info_.genericFcn = nullptr; }
    void removeWriter() { info_.writeRTWNameValuePairFcn = nullptr; }
    void useSecondTable(bool use = true);
    ssMdlInfo &info() { return info_; }
    ssModelMethods2 &methods2() { return methods2_; }
    std::vector<double> &sampleTimes() { return sampleTimes_; }
    std::vector<double> &offsetTimes() { return offsetTimes_; }
    const std::vector<std::vector<double>> &outputSignals() const { return outputSignals_; }
    // What a port record holds when the host makes it (zeros unless set).
    ssInputPortRec &newInputPort()
    {
        if (!newInputPort_)
            newInputPort_ = std::make_unique<ssInputPortRec>();
        return *newInputPort_;
    }
    // Sizes word i (0 to 37) as stored.
    std::uint32_t sizesWord(int i) const;
    void setSizesWord(int i, std::uint32_t v);

private:
    // The SimStruct with a way back to its record: a standard-layout pair
    // whose first member is the SimStruct, so the SimStruct's address is the
    // carrier's. It lies in the record, with no allocation of its own.
    struct Carrier {
        SimStruct ss;
        BlockRecord *owner;
    };

    SimStruct &ss();
    const SimStruct &ss() const;
    static BlockRecord *owner(const SimStruct *S);
    static BlockRecord *fromArg(void *arg);
    static int genericFunction(SimStruct *S, int op, int value, void *ptr);
    static int writePair(void *arg, int type, const char *name, const void *value, int dataType,
                         int rows, int cols);
    static int setInputPorts(void *arg, int n);
    static int setOutputPorts(void *arg, int n);

    int setNumRunTimeParams(int n);
    int registerRunTimeParam(int index, const ssParamRec *rec);
    int refuse(std::string message);
    void readPair(WrittenPair &p, const void *value) const;
    void release(const mxArray *a);
    void releaseOwned();
    void currentDims(const RunTimeParamCopy &c, std::vector<mvxDim> &dims,
                     std::string &note) const;
    void readData(const RunTimeParamCopy &c, const std::vector<mvxDim> &dims, std::size_t keep,
                  Numbers &out) const;

    Carrier carrier_;
    std::string name_;
    std::string path_;
    HostSettings settings_;
    ssMdlInfo info_{};
    ssModelMethods2 methods2_{};
    std::vector<const mxArray *> params_;
    std::vector<const mxArray *> owned_;  // every array the record destroys, current or replaced
    std::vector<std::int32_t> attributes_;
    std::unique_ptr<ssInputPortRec> newInputPort_;  // made when a test first sets it
    std::vector<ssInputPortRec> inputs_;
    std::vector<ssOutputPortRec> outputs_;
    // An input signal: zeroed when its port's width is new. A wide one is
    // taken from the system as zero pages that the host never touches, so
    // a block that does not read its input costs no memory for it.
    struct FreeSignal {
        std::size_t bytes;  // of the block; 0 in an empty pointer's deleter
        void operator()(double *p) const;
    };
    struct InputSignal {
        std::unique_ptr<double[], FreeSignal> data;
        std::size_t width = 0;
    };
    static std::unique_ptr<double[], FreeSignal> zeroedSignal(std::size_t width);
    std::vector<InputSignal> inputSignals_;
    std::vector<std::vector<double>> outputSignals_;
    std::vector<double> sampleTimes_;
    std::vector<double> offsetTimes_;
    std::vector<ssParamRec *> runTimeList_;
    // One slot per index, made when first needed and reused in place: a
    // record the module was given stays where it is. A slot below
    // runTimeList_'s size holds the current copy when its `current` is set.
    // The slots a count adds are made together, in one allocation.
    // The first block holds slots 0 to its size (a count, set once as a
    // block sets it, needs no more), each later one the slots that follow.
    struct CopyBlock {
        std::unique_ptr<RunTimeParamCopy[]> slots;
        std::size_t size = 0;
    };
    CopyBlock firstCopies_;
    std::vector<CopyBlock> moreCopies_;
    std::size_t copySlots_ = 0;  // in all blocks
    RunTimeParamCopy &copySlot(std::size_t i) const;  // i below copySlots_
    void markCopiesNotCurrent();
    int registrationsThisCall_ = 0;
    int pairsThisCall_ = 0;
    bool sampleTimesSet_ = false;
    bool logging_ = true;
    // Made when a call first logs something: most records, most of the
    // time, hold none.
    std::unique_ptr<CallLog> log_;
    CallLog &logged();
    // See HostSettings::readPairsUnlogged; made when first used.
    std::unique_ptr<WrittenPair> unloggedPair_;
    KnownMemory known_;
    std::function<std::optional<std::size_t>(const void *)> allocationExtent_;
};

}  // namespace mervaxo::record
