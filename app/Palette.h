#pragma once
// The colours of the arranger's and the Cutter's widgets that their models do not set (the
// arranger's own colours, locator, markers and grid, come from TVxArranger).

#include <QColor>

namespace vx::palette {

inline const QColor kStrip { 0x2B, 0x2F, 0x36 };
inline const QColor kStripAlternate { 0x31, 0x36, 0x3E };
inline const QColor kStripMuted { 0x24, 0x26, 0x2A };
inline const QColor kStripBorder { 0x1C, 0x1F, 0x24 };
inline const QColor kMarkerStrip { 0x22, 0x25, 0x2B };
inline const QColor kPanel { 0x3A, 0x3F, 0x47 };
inline const QColor kPanelText { 0xD8, 0xDC, 0xE2 };
inline const QColor kRegion { 0x00, 0xFF, 0xFF, 0x30 };

inline const QColor kSample { 0x3D, 0x6A, 0x9E };
inline const QColor kSampleSelected { 0x5C, 0x8C, 0xC4 };
inline const QColor kSampleMuted { 0x55, 0x58, 0x5E };
inline const QColor kSampleBorder { 0x1A, 0x2B, 0x40 };
inline const QColor kSelectionBorder { 0xF2, 0xC1, 0x4E };
inline const QColor kSampleTitle { 0xFF, 0xFF, 0xFF };
inline const QColor kTitleBand { 0x00, 0x00, 0x00, 0x50 };
inline const QColor kFade { 0x00, 0x00, 0x00, 0x60 };
inline const QColor kFadeLine { 0xE8, 0xEE, 0xF5 };
inline const QColor kWaveForm { 0xC9, 0xDD, 0xF5 };
inline const QColor kWaveFormMuted { 0x9A, 0x9D, 0xA2 };
inline const QColor kEnvelope { 0xFF, 0xB3, 0x47 };
inline const QColor kEnvelopeSelected { 0xFF, 0x5E, 0x3A };
inline const QColor kCut { 0xFF, 0xFF, 0xFF, 0xA0 };
inline const QColor kDropFits { 0x7C, 0xE0, 0x7C };
inline const QColor kDropRefused { 0xE0, 0x5A, 0x5A };
inline const QColor kBand { 0xFF, 0xFF, 0xFF, 0xC0 };

// The Cutter's lines: locator, help locator, markers A and B, grid.
inline const QColor kCutterLocator { 0xFF, 0xFF, 0x00 };
inline const QColor kCutterHelpLocator { 0x80, 0x80, 0x80 };
inline const QColor kCutterMarkerAB { 0x00, 0xFF, 0x00 };
inline const QColor kCutterGrid { 0x40, 0x40, 0x40 };

} // namespace vx::palette
