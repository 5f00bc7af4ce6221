#pragma once
// The actions that list managers run on the entries of their lists: the
// scheduler's entries, the composite codec's destinations and the RDS other
// networks. Entry k of a list is the set of parameters whose ids are each
// field's base id plus k. Run by the list manager on the thread that changes
// the list (the action lock is held by the caller).

class ParSet;

/// The codec interface's own destination table, kept in step with the rows.
class CodecDestinationTable {
public:
    virtual ~CodecDestinationTable() = default;
    /// Entry k: off, empty host and name, port 8854.
    virtual void clear(int k) = 0;
    /// Copies entry `from` onto entry `to` (texts cut at 64 characters).
    virtual void move(int from, int to) = 0;
};

/// The port a cleared destination holds.
inline constexpr int kClearedDestinationPort = 8854;

struct CodecSettingsRecord;

/// The table as the instance's codec settings record holds it: the codec's
/// settings sync carries each change to the codec's destinations.
class RecordDestinationTable : public CodecDestinationTable {
public:
    explicit RecordDestinationTable(CodecSettingsRecord& record) : record_(record) {}
    void clear(int k) override;
    void move(int from, int to) override;

private:
    CodecSettingsRecord& record_;
};

/// Scheduler entry k: empty time and file, test and active off.
void clearScheduleEntry(ParSet& set, int k);
/// Copies entry `from` onto `to`; `activeEntry` (the entry last carried out)
/// follows: from becomes to, and to itself becomes -1 (none).
void moveScheduleEntry(ParSet& set, int from, int to, int& activeEntry);
/// Shows or hides the four elements of entry k without the synchronisation
/// pass taking it for a change of their values.
void showScheduleEntry(ParSet& set, int k, bool shown);

/// Codec destination k: off, empty address and description, port 8854, no
/// interface (-1); the codec's table likewise (when there is one).
void clearCodecDestination(ParSet& set, int k, CodecDestinationTable* table);
/// Copies destination `from` onto `to`, in the parameters and the codec's table.
void moveCodecDestination(ParSet& set, int from, int to, CodecDestinationTable* table);
/// Shows or hides the five elements of destination k.
void showCodecDestination(ParSet& set, int k, bool shown);

/// Which other networks the list shows. An entry coming into the list is
/// switched on and one leaving it is switched off; an entry the list shows
/// again keeps its switch, the value a load or the operator gave it.
struct EonListing {
    bool listed[9] = {};
};

/// Other network k (0 .. 8): its 13 elements back to their factory defaults;
/// the cleared entry counts as new to the list.
void clearEonEntry(ParSet& set, int k, EonListing& listing);
/// Copies network `from`'s 13 elements onto `to`, which takes `from`'s place
/// in the list.
void moveEonEntry(ParSet& set, int from, int to, EonListing& listing);
/// Shows or hides network k's elements (each unless its visibility follows
/// its availability), switching it on as it comes into the list and off as
/// it leaves, without the synchronisation passes taking it for an edit of
/// their values.
void showEonEntry(ParSet& set, int k, bool shown, EonListing& listing);
