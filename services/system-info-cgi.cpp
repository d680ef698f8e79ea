// The general status: date, firmware and board, installation, summaries.
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "web-services.h"

int cgiMain()
{
    return Cgi_frame_run("getSyst", [] {
        json_t *root = json_object();
        Web_service_get_general_status(root);
        Cgi_frame_write_document(root);
        return 0;
    });
}
