#pragma once

// Base fixture of the web client tests: the real service with the sample catalogue on
// loopback, the client pointed at it, and no session token or downloads left behind.

#include "framework/globals.h"
#include "online/API_Adaptor.h"
#include "online/WebSettings.h"
#include "support/ServiceFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

class ServiceClientTest : public ::testing::Test
{
protected:
    using CatalogueWriter = rondivo::test::ServiceFixture::Options (*) (const juce::File&);

    /** `writeCatalogue` fills the catalogue folder and gives the service's options. */
    explicit ServiceClientTest (CatalogueWriter writeCatalogue = rondivo::test::ServiceFixture::withSampleCatalogue)
        : service (writeCatalogue (catalogue.get()))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE (service.isRunning()) << service.problem();
        previousBase = apiBaseAddress();
        setApiBaseAddress (service.baseAddress());
        UserSession::setToken ({});
        downloadDirectory.deleteRecursively();
    }

    void TearDown() override
    {
        UserSession::setToken ({});
        if (previousBase.isNotEmpty())
            setApiBaseAddress (previousBase);
        downloadDirectory.deleteRecursively();
    }

    /** Lines of the service's request log for one path. */
    juce::StringArray logged (const juce::String& path) const { return service.requestLogLinesFor (path); }

    rondivo::test::TempFolder catalogue;
    rondivo::test::ServiceFixture service;
    juce::String previousBase;
};
