# The languages a consumer project enables, from ADPCM_CONSUMER_LANGUAGES
# ("C|CXX", "C" or "CXX"): include before project(LANGUAGES ${adpcm_languages}).
if(NOT ADPCM_CONSUMER_LANGUAGES)
    set(ADPCM_CONSUMER_LANGUAGES "C|CXX")
endif()
string(REPLACE "|" ";" adpcm_languages "${ADPCM_CONSUMER_LANGUAGES}")
