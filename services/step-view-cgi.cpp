// The installation's process step (process-step edition).
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "web-services.h"

int cgiMain()
{
    // The JSON root is filled with the process status and written as the answer; the handler
    // always returns 0.
    return Cgi_frame_run("step-view-cgi", [] {
        json_t *root = json_object();
        Web_service_get_process_status(root);
        Cgi_frame_write_document(root);
        return 0;
    });
}
