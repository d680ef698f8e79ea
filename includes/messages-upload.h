#pragma once
// Sends each error line's text to the remote log service, one GET per text:
//   <log URL>?api=<key>&prf="ERROR"&msg="<text>"
// with every character outside the URI's unreserved set replaced by "-".
// Nothing is reported or returned: the line is already in the error log.

void Message_upload_error_string(const char *string);
void Message_upload_message_string(const char *string);
