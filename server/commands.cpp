#include "server/handlers.h"

// One row per letter. A row's handler receives the request's parts itself
// (recv_packet_body with SERVER_REQUEST_CAP, or recv_raw_blocks) and sends
// one reply.
const server_command server_commands[] = {
    {'C', server_cmd_connect, in_state(SESSION_CONNECTED), CLASS_CONNECT, SESSION_CHALLENGED},
    {'L', server_cmd_login, in_state(SESSION_CHALLENGED), CLASS_LOGIN, NEXT_AFTER_LOGIN},
    {'M', server_cmd_model, in_state(SESSION_LOGGED_IN), CLASS_MODEL, SESSION_READY},
    {'G', server_cmd_get, in_state(SESSION_READY), CLASS_GET, NEXT_UNCHANGED},
    {'P', server_cmd_put, in_state(SESSION_READY), CLASS_PUT, NEXT_UNCHANGED},
    {'U', server_cmd_user, in_state(SESSION_READY), CLASS_USER, NEXT_UNCHANGED},
    {'D', server_cmd_delete, in_state(SESSION_READY), CLASS_DELETE, NEXT_UNCHANGED},
    {'F', server_cmd_delete, in_state(SESSION_READY), CLASS_DELETE, NEXT_UNCHANGED},
    {'R', server_cmd_read, in_state(SESSION_LOGGED_IN) | in_state(SESSION_READY), CLASS_READ, NEXT_UNCHANGED},
    {'V', server_read_version, in_state(SESSION_READY), CLASS_VERSION, NEXT_UNCHANGED},
    {'W', server_cmd_write, in_state(SESSION_READY), CLASS_WRITE, NEXT_UNCHANGED},
};

const std::size_t server_command_count = sizeof server_commands / sizeof server_commands[0];
