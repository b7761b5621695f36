#pragma once

class RondivoProcessor;

/** An instance made as the plug-in wrappers make it (its settings load asked for, its parameters
    registered), on the calling thread, whichever it is. Its making never waits for the message
    thread: a host may make instances on a worker while its message thread joins that worker.
    What only the message thread may do is left to it, and the instance is whole for the host
    before that has run. The caller owns it. */
RondivoProcessor* makeInstanceForHost();
