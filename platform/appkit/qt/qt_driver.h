// Automation of the Qt backend: the user's steps played on the real widgets.
// Kept apart from the backend, since it needs Qt's test library, which the
// shipped window has no use for.
#pragma once

#include "platform/appkit/toolkit/backend.h"
#include "platform/appkit/automation/user_step.h"

namespace ns::toolkit {

/// The driver that plays queued user steps on the real widgets of a Qt
/// backend, made on first use; null when `backend` is not one. From then on
/// every wait of the program is played from the queue, and one that finds no
/// step left fails.
UserDriver* qtDriverOf(Backend& backend);

}  // namespace ns::toolkit
