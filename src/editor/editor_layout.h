// The analyzer's editor: the row of parameter controls along the bottom, a
// page of options per display mode, and the display control above them.
#pragma once

#include "toolkit/plug_edit.h"

#include <cstdint>

class ScopeEditBuilder final : public QarnNUT::IEditBuilder {
public:
    // The display control's parameter for each of its roles (frequency
    // scale, peaks, weight, mode, scope draw, scope sync, phase zoom, phase
    // type, background, palette, speed, freeze, sonogram draw).
    static const std::uint32_t kRoles[13];

    // GUI thread, once per opening. False (after telling the user) when the
    // display cannot work: its tables could not be allocated.
    bool buildEditor(QarnNUT::PlugFrame* frame) override;
};

// The builder every analyzer instance hands its editor. Process-wide and
// stateless: it keeps nothing of what it builds.
ScopeEditBuilder& scopeEditBuilder();
