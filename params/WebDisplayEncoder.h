#pragma once
// What the display parameters ask of the web server when they write their
// view records: the encoder turns display data into column arrays or word
// runs that the browser draws. The web server implements it and hands itself
// to Param::processViewMessage in the ViewContext.

#include <cstdint>

class PWave;
class PMpx;
class PDcWave;
class PSpectrum;
class PPeq;
class PMbBands;
class RfSpectrumSource;

/// The column arrays of one wave encoding: per column the top rows U0..U2,
/// the bottom rows L0..L2 of three nested strokes (from the brightest
/// stroke out), and the two clip rows: how far the marked points of the
/// picture's upper half reach down (`topClip`, 0 without any) and where those
/// of its lower half begin (`bottomClip`, 9,999 without any). An empty column
/// holds 9,999 in U0..U2 and 0 in L0..L2.
struct WaveColumns {
    static constexpr int kColumns = 4096;
    std::int32_t u0[kColumns], u1[kColumns], u2[kColumns];
    std::int32_t l0[kColumns], l1[kColumns], l2[kColumns];
    std::int32_t topClip[kColumns], bottomClip[kColumns];
    /// Columns the browser moves its picture by, and the first new column.
    std::int32_t scrollCount = 0;
    std::int32_t firstColumn = 0;
};

class WebDisplayEncoder {
public:
    virtual ~WebDisplayEncoder() = default;
    /// The column arrays the encode calls fill.
    virtual WaveColumns& columns() = 0;
    virtual void encodeWave(int view, int width, int height, PWave& wave, bool force, float delay) = 0;
    /// Returns the column count.
    virtual int encodeMpx(int view, int width, int height, PMpx& mpx) = 0;
    virtual void encodeDcWave(int width, int height, PDcWave& wave, float delay) = 0;
    /// The word-run encoders return their words and their count.
    virtual const std::uint16_t* encodeSpectrum(int view, int width, int height, PSpectrum& spectrum,
                                                int& count) = 0;
    virtual const std::uint16_t* encodeRf(int width, int height, RfSpectrumSource& rf, int& count) = 0;
    virtual const std::uint16_t* encodePeq(int view, int width, int height, PPeq& peq, float delay,
                                           int& count) = 0;
    virtual const std::uint16_t* encodeMbBands(int view, int width, int height, PMbBands& bands,
                                               bool flag, float delay, int& count) = 0;
};

class ParamOwner;
class Param;
struct ViewContext;
struct ViewRecordContext;

/// The size words of a display view message: with at least two words, width
/// (1 .. maxWidth) and height (0 .. maxHeight) are clamped (width 0 when
/// either is below 1) and stored in the record; a clamp that changed either
/// marks the view and queues the parameter. Returns whether two words came.
bool applyDisplaySize(Param& param, const ViewContext& view, const std::int32_t* words, int count,
                      ViewRecordContext* record, int maxWidth, int maxHeight);

/// Appends the per-column words of the wave record for columns first .. width
/// - 1: U0, U1, U2, L2 + 1, L1 + 1, L0 + 1 with the fill rules, and with
/// `clipRows` the two clip rows merged with the previous column's.
void appendWaveColumns(const WaveColumns& columns, int first, int width, bool clipRows,
                       std::uint16_t* out, int* pos);

/// Appends the words a web encoder returned.
void appendEncodedWords(const std::uint16_t* words, int count, std::uint16_t* out, int* pos);

/// How far `view` lags the processing (the Model's delay of the view), 0 without one.
float displayDelay(const ParamOwner* owner, int view);

/// The size words every display record begins with; true when the record goes
/// on (a width above 0, the parameter shown in the view, an encoder to ask).
bool appendDisplaySize(Param& param, const ViewContext& view, const ViewRecordContext& record,
                       std::uint16_t* out, int* pos);
