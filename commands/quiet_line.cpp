/*
 * Clears the line before a login: it waits for one late reply of a command cut off by a port
 * change, drops it, and then drains leftover input for at most the time an image stream takes on
 * the line.
 */
#include "commands/quiet_line.h"

#include "commands/bulk_transfers.h"
#include "link/frame_exchange.h"
#include "link/line_drain.h"

void QuietLineBeforeLogin() {
    uint32_t replyLeft = TakeCutOffReplyTimeLeft(CUT_OFF_REPLY_WAIT_MS);
    if (replyLeft > 0) {
        // The frame is read only to be dropped, so its contents and whether it arrived are never
        // checked.
        unsigned char late[MAX_FRAME_LENGTH];
        (void)ReceiveFrameBody(late, replyLeft);
    }
    (void)DrainModulePortInput(StreamLineBytes(PACKED_IMAGE_SIZE));
}
