// The binary messages' layout, as tools/kbacq/view/Protocol.h lists it: every offset the page
// reads comes from here.

export const FRAME_MARK = 'KBVF';
export const SNAPSHOT_MARK = 'KBVS';
export const FRAME_HEADER_BYTES = 64;
export const SNAPSHOT_HEADER_BYTES = 16;

// Field offsets of the frame header (u32 each, but the f64 grab time).
export const FRAME_NUMBER_AT = 4;
export const FRAME_WIDTH_AT = 8;
export const FRAME_HEIGHT_AT = 12;
export const FRAME_CHANNELS_AT = 16;
export const FRAME_SAMPLE_BYTES_AT = 20;
export const FRAME_BITS_AT = 24;
export const FRAME_GRABBED_AT = 28;
export const FRAME_FORM_AT = 36;
export const FRAME_PLANE_BYTES_AT = 40; // one u32 a channel
export const FRAME_STRIP_ROWS_AT = 52;
export const FRAME_FIRST_STRIP_AT = 56;
export const FRAME_STRIP_COUNT_AT = 60;
export const FRAME_FORM_STRIPS = 2;

// Field offsets of the snapshot header.
export const SNAPSHOT_ID_AT = 4;
export const SNAPSHOT_NUMBER_AT = 8;
export const SNAPSHOT_NAME_BYTES_AT = 12;

// What kbacq load reads at most; the tool refuses larger texts too.
export const MAX_SETTINGS_BYTES = 1 << 20;
