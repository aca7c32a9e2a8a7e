#pragma once
// Service names, the application's identity and the message keys. A reply key
// is the request key followed by "_REPLY".

// Each helper's service name is also the session-bus name it owns.
#define LXPC_SKEDMATE_SERVICE "Z4QM7TK2WP.rud.ozuzirazeva.skedmate.larkspur"
#define LXPC_BOOTMATE_SERVICE "Z4QM7TK2WP.rud.ozuzirazeva.bootmate.larkspur"
#define LXPC_ARGMATE_SERVICE "Z4QM7TK2WP.rud.ozuzirazeva.argmate.larkspur"
#define LXPC_APP_GROUP "Z4QM7TK2WP.rud.ozuzirazeva"
#define LXPC_MAIN_APP_BUNDLEID_VALUE "vad.avarazurore.diverirov"
// The session-bus name of the program's first copy.
#define LXPC_MAIN_APP_BUS_NAME "org.tavio.Tavio"

#define LXPC_REPLY_SUFFIX "_REPLY"

#define XPC_TEST_CONNECTION "XPC_TEST_CONNECTION"
#define XPC_TEST_CONNECTION_REPLY "XPC_TEST_CONNECTION_REPLY"
#define XPC_NEW_CONNECTION "XPC_NEW_CONNECTION"
#define XPC_NEW_CONNECTION_REPLY "XPC_NEW_CONNECTION_REPLY"
#define MAIN_APP_BUNDLEID "MAIN_APP_BUNDLEID"
#define MAIN_APP_BUNDLE_PATH "MAIN_APP_BUNDLE_PATH"
#define XPC_SHUTDOWN_HELPER "XPC_SHUTDOWN_HELPER"
#define XPC_SHUTDOWN_HELPER_REQUEST "XPC_SHUTDOWN_HELPER_REQUEST"
#define XPC_SHUTDOWN_HELPER_REQUEST_REPLY "XPC_SHUTDOWN_HELPER_REQUEST_REPLY"
#define NEW_SKED_NAME "NEW_SKED_NAME"
#define NEW_SKED_TIME "NEW_SKED_TIME"
#define NEW_SKED_DAILY "NEW_SKED_DAILY"
#define NEW_SKED_WEEKLY "NEW_SKED_WEEKLY"
#define NEW_SKED_WEEKDAYMASK "NEW_SKED_WEEKDAYMASK"
#define NEW_SKED_REPLY "NEW_SKED_REPLY"
#define DELETE_SKED_NAME "DELETE_SKED_NAME"
#define DELETE_ALL_SKED "DELETE_ALL_SKED"
#define LAUNCH_AT_LOGIN "LAUNCH_AT_LOGIN"
#define LAUNCH_AT_LOGIN_REPLY "LAUNCH_AT_LOGIN_REPLY"
#define QUERY_LAUNCH_AT_LOGIN "QUERY_LAUNCH_AT_LOGIN"
#define QUERY_LAUNCH_AT_LOGIN_REPLY "QUERY_LAUNCH_AT_LOGIN_REPLY"
#define ADD_MAIN_APP_BUNDLEID "ADD_MAIN_APP_BUNDLEID"
#define DELETE_MAIN_APP_BUNDLEID "DELETE_MAIN_APP_BUNDLEID"
#define DELETE_MAIN_APP_BUNDLEID_REPLY "DELETE_MAIN_APP_BUNDLEID_REPLY"
#define NEW_COMMAND_LINE_ARGS "NEW_COMMAND_LINE_ARGS"
#define NEW_COMMAND_LINE_ARGS_REPLY "NEW_COMMAND_LINE_ARGS_REPLY"
#define COMMAND_LINE_ARGS_COUNT "COMMAND_LINE_ARGS_COUNT"
#define COMMAND_LINE_ARGS_STRING "COMMAND_LINE_ARGS_STRING"
// The helper's number for a forwarded command line: in its answer to the
// sender and in the forward; the running copy answers with it.
#define COMMAND_LINE_ARGS_ID "COMMAND_LINE_ARGS_ID"
// The running copy's answer to a forwarded command line, which the helper
// passes on to the copy that sent it.
#define COMMAND_LINE_ARGS_ANSWER "COMMAND_LINE_ARGS_ANSWER"
#define COMMAND_LINE_ANSWER_RESULT "COMMAND_LINE_ANSWER_RESULT"
#define COMMAND_LINE_ANSWER_TEXT "COMMAND_LINE_ANSWER_TEXT"

struct LXPCKeySpec {
  const char* key;
  int type;
};

// The keys each reader registers, in registration order; null-terminated.
extern const LXPCKeySpec kLXPCSkedmateKeys[];
extern const LXPCKeySpec kLXPCBootmateKeys[];
extern const LXPCKeySpec kLXPCArgmateKeys[];
extern const LXPCKeySpec kLXPCLauncherKeys[];
extern const LXPCKeySpec kLXPCSkedmateClientKeys[];
extern const LXPCKeySpec kLXPCBootmateClientKeys[];
extern const LXPCKeySpec kLXPCArgmateClientKeys[];
