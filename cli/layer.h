// The program layer's names (common/) the tool uses, taken into its own namespace.
#pragma once

#include "card_choice.h"
#include "card_lock.h"
#include "exit_status.h"
#include "number_text.h"
#include "program_log.h"
#include "result_text.h"
#include "steady_rate.h"
#include "stop_signals.h"

namespace sarnel_cli {

using sarnel_common::CardChoice;
using sarnel_common::CardLock;
using sarnel_common::CardSources;
using sarnel_common::exit_status;
using sarnel_common::ExitStatus;
using sarnel_common::Failure;
using sarnel_common::kExitCheckError;
using sarnel_common::kExitFailed;
using sarnel_common::kExitOk;
using sarnel_common::kExitRefused;
using sarnel_common::kExitUsage;
using sarnel_common::Log;
using sarnel_common::monotonic_ns;
using sarnel_common::parse_decimal;
using sarnel_common::parse_integer;
using sarnel_common::ReplyWait;
using sarnel_common::SteadyRate;
using sarnel_common::StopSignals;
using sarnel_common::UsageError;

} // namespace sarnel_cli
