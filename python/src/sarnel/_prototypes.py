"""The C prototypes and records of sarnel_card.h, as ctypes types."""

from ctypes import (
    CFUNCTYPE,
    POINTER,
    Structure,
    c_char_p,
    c_double,
    c_int,
    c_int32,
    c_int64,
    c_size_t,
    c_uint8,
    c_uint16,
    c_uint32,
    c_void_p,
)
from typing import Any, Dict, Optional, Sequence, Tuple

# SARNEL_LINK_UDP and SARNEL_LINK_RS485, as sarnel_link and sarnel_uri_link give them.
LINK_UDP = 1
LINK_RS485 = 2

# name: (result type, argument types); a result of None is void.
Prototype = Tuple[Optional[Any], Sequence[Any]]


class FrameRecord(Structure):
    """sarnel_frame."""

    _fields_ = [
        ("sent", c_int),
        ("discarded", c_int),
        ("time_ns", c_int64),
        ("bytes", POINTER(c_uint8)),
        ("length", c_uint32),
    ]


# sarnel_trace_fn(void* user, const sarnel_card* card, const sarnel_frame* frame)
TRACE_FN = CFUNCTYPE(None, c_void_p, c_void_p, POINTER(FrameRecord))


class Options(Structure):
    """sarnel_options."""

    _fields_ = [
        ("size", c_uint32),
        ("timeout_ms", c_int),
        ("retries", c_int),
        ("trace", TRACE_FN),
        ("trace_user", c_void_p),
    ]


class SampleRecord(Structure):
    """sarnel_sample."""

    _fields_ = [
        ("counts", c_int32 * 3),
        ("status", c_uint32),
        ("inputs", c_uint16),
        ("outputs", c_uint8),
        ("request_ns", c_int64),
        ("reply_ns", c_int64),
    ]


class ProbeEventRecord(Structure):
    """sarnel_probe_event."""

    _fields_ = [("sequence", c_uint32), ("values", c_int32 * 6)]


class ManyEntry(Structure):
    """sarnel_many."""

    _fields_ = [("card", c_void_p), ("result", c_int), ("sample", SampleRecord)]


_card = c_void_p  # sarnel_card*, opaque
_i32p = POINTER(c_int32)
_u8p = POINTER(c_uint8)
_u16p = POINTER(c_uint16)
_u32p = POINTER(c_uint32)

PROTOTYPES: Dict[str, Prototype] = {
    "sarnel_strerror": (c_char_p, (c_int,)),
    # opening and closing
    "sarnel_open": (c_int, (c_char_p, POINTER(_card))),
    "sarnel_open_with": (c_int, (c_char_p, POINTER(Options), POINTER(_card))),
    "sarnel_open_errno": (c_int, ()),
    "sarnel_close": (None, (_card,)),
    "sarnel_uri": (c_char_p, (_card,)),
    "sarnel_link": (c_int, (_card,)),
    "sarnel_udp_peer": (c_int, (_card, _u8p, _u16p)),
    "sarnel_device": (c_char_p, (_card,)),
    # settings
    "sarnel_set_timeout": (c_int, (_card, c_int)),
    "sarnel_timeout": (c_int, (_card,)),
    "sarnel_set_retries": (c_int, (_card, c_int)),
    "sarnel_set_trace": (c_int, (_card, TRACE_FN, c_void_p)),
    "sarnel_max_rate": (c_int, (_card,)),
    # scales
    "sarnel_resolution_valid": (c_int, (c_int,)),
    "sarnel_counts_to_mm": (c_double, (c_int32, c_int)),
    # uris without a card
    "sarnel_uri_max_rate": (c_int, (c_char_p,)),
    "sarnel_uri_link": (c_int, (c_char_p,)),
    "sarnel_uri_check": (c_int, (c_char_p,)),
    "sarnel_uri_timeout": (c_int, (c_char_p,)),
    "sarnel_uri_peer": (c_int, (c_char_p, _u8p, _u16p)),
    "sarnel_uri_device": (c_int, (c_char_p, c_char_p, c_size_t, _u32p)),
    # capabilities
    "sarnel_has": (c_int, (_card, c_int)),
    "sarnel_command_name": (c_char_p, (c_int,)),
    # readings
    "sarnel_read_positions": (c_int, (_card, _i32p)),
    "sarnel_read_status": (c_int, (_card, _u32p)),
    "sarnel_read_latch": (c_int, (_card, _i32p)),
    "sarnel_read_inputs": (c_int, (_card, _u16p)),
    "sarnel_read_outputs": (c_int, (_card, _u8p)),
    "sarnel_read_lights": (c_int, (_card, _u8p)),
    "sarnel_read_firmware": (c_int, (_card, _u8p, _u8p)),
    "sarnel_version_text": (c_int, (c_uint8, c_char_p, c_size_t)),
    "sarnel_read_multi": (c_int, (_card, _u32p, _u16p, _u8p, _u8p)),
    "sarnel_read_sample": (c_int, (_card, POINTER(SampleRecord))),
    "sarnel_read_many": (c_int, (POINTER(ManyEntry), c_size_t)),
    "sarnel_sample_send": (c_int, (_card,)),
    "sarnel_sample_take": (c_int, (_card, POINTER(SampleRecord))),
    "sarnel_sample_set_outputs": (c_int, (_card, c_uint8)),
    "sarnel_sample_take_probe": (c_int, (_card, POINTER(ProbeEventRecord), POINTER(c_int))),
    "sarnel_sample_set_probe": (c_int, (_card, c_int)),
    # counters, latch and reference search
    "sarnel_preset": (c_int, (_card, c_int, c_int32)),
    "sarnel_reset_latch": (c_int, (_card,)),
    "sarnel_rearm_latch": (c_int, (_card,)),
    "sarnel_take_probe_event": (c_int, (_card, c_uint32, _i32p, POINTER(c_int))),
    "sarnel_search": (c_int, (_card, c_int)),
    "sarnel_cancel_search": (c_int, (_card, c_int)),
    # outputs and lights
    "sarnel_write_output": (c_int, (_card, c_int, c_int)),
    "sarnel_write_outputs": (c_int, (_card, c_uint8)),
    "sarnel_set_lights": (c_int, (_card, _u8p)),
    "sarnel_write_output_confirmed": (c_int, (_card, c_int, c_int)),
    "sarnel_write_outputs_confirmed": (c_int, (_card, c_uint8)),
    "sarnel_set_lights_confirmed": (c_int, (_card, _u8p)),
    "sarnel_set_light": (c_int, (_card, c_int, c_int)),
    # probe, EZ, LED and trigger settings
    "sarnel_set_probe_logic": (c_int, (_card, c_int)),
    "sarnel_set_debounce": (c_int, (_card, c_int)),
    "sarnel_set_trigger_mode": (c_int, (_card, c_int)),
    "sarnel_set_led": (c_int, (_card, c_int)),
    "sarnel_set_ez_logic": (c_int, (_card, c_int, c_int)),
    "sarnel_set_ez_settings": (c_int, (_card, c_int, c_int, c_int)),
    # card maintenance
    "sarnel_init": (c_int, (_card,)),
    "sarnel_set_network": (c_int, (_card, _u8p, _u8p, _u8p)),
    "sarnel_check_network": (c_int, (_u8p, _u8p, _u8p)),
    "sarnel_reset_card": (c_int, (_card,)),
    "sarnel_set_baud_code": (c_int, (_card, c_int)),
}
