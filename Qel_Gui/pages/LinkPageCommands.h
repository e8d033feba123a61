// The context-menu command ids of the link pages; they reach a page as message numbers.
#pragma once

enum LinkPageCommand : unsigned {
    ID_REC_PLAYURL = 32816,
    ID_URLS_COPY = 32817,
    ID_REC_RENAMEFILE = 32822,
    ID_LINKS_RECORD = 32835,
    ID_LINKS_SAVELINKS = 32836,
    ID_URLS_CLEAR = 32837,
    ID_LINKS_TIMEDRECORDING = 32844,
    ID_LINKS_RENAME = 32845,
    ID_LINKS_ADDURL = 32846,
    ID_LINKS_DELETEURL = 32847,
    ID_LINKS_SCHEDULE = 32848,
    ID_LINKS_FINDTEXT = 32849,
    ID_SCHED_CHANGE = 32850,
    ID_SCHED_TOGGLE = 32853,
    ID_SCHED_REMOVE = 32854,
};
