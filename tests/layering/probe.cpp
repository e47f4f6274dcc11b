// SPDX-License-Identifier: GPL-3.0-or-later
// One include, compiled as a file of the room whose libraries the probe's target links: the
// layering test expects the compiler to refuse every include that runs up a floor or across
// into a room the target does not link.
#include KVD_PROBE_INCLUDE
