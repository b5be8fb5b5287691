# The layers of src/ and what each includes: the one statement of the dependency graph.
# CMakeLists.txt builds a static library a layer from it and links it to exactly these layers;
# scripts/check-layers reads the same lines and refuses an include the graph does not name.
#
# One layer a line, below the layers it names:
#   yendar_layer(<folder> <library> [PUBLIC <folder>...] [PRIVATE <folder>...])
# PUBLIC: the layer's headers include those folders, so its users see them too;
# PRIVATE: only its .cpp files do. A new include of another folder is a word added here.
#
# Transfer, Capture and Presence are siblings above Platform; Uploads and Paste join them.

yendar_layer(Core           yendar_core)
yendar_layer(Storage        yendar_storage    PUBLIC Core)
yendar_layer(Platform       yendar_platform   PUBLIC Core PRIVATE Storage)
yendar_layer(Platform/Linux yendar_linux      PUBLIC Core Platform PRIVATE Storage)
yendar_layer(Transfer       yendar_transfer   PUBLIC Core Platform Storage)
yendar_layer(Capture        yendar_capture    PUBLIC Core Platform Storage)
yendar_layer(Servers        yendar_servers    PUBLIC Core Platform Storage Transfer)
yendar_layer(Presence       yendar_presence   PUBLIC Platform PRIVATE Core)
yendar_layer(Uploads        yendar_uploads    PUBLIC Presence Storage Transfer PRIVATE Capture Core Servers)
yendar_layer(Paste          yendar_paste      PUBLIC Core Platform Presence Storage PRIVATE Capture Servers Transfer Uploads)
yendar_layer(WebService     yendar_webservice PUBLIC Platform PRIVATE Storage)
yendar_layer(Updates        yendar_updates    PUBLIC Storage PRIVATE Core Platform Servers WebService)
yendar_layer(Feedback       yendar_feedback   PUBLIC Storage WebService PRIVATE Capture Core)
yendar_layer(App            yendar_app        PUBLIC Capture Core Feedback Paste Platform Presence Servers Storage Transfer Updates Uploads PRIVATE WebService)
yendar_layer(UI             yendar_ui         PUBLIC App Core Feedback Paste Platform Presence Servers Storage Transfer Updates PRIVATE Capture Uploads WebService)
yendar_layer(Main           yendar_main       PUBLIC App Capture Core Paste Servers Storage Updates Uploads PRIVATE Platform Platform/Linux Presence Transfer UI WebService)
