// Everything the home page shows: installation, active sensors, present devices.
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "web-services.h"

int cgiMain()
{
    return Cgi_frame_run("wholeView", [] {
        json_t *root = json_object();
        Web_service_get_all(root);
        Cgi_frame_write_document(root);
        return 0;
    });
}
