# The Ansible collection (ansible/): built and checked by ansible-galaxy,
# ansible-doc and ansible-test, and run by ansible-playbook against hosts
# over SSH (an sshd of the test's own) and a local one, with simulated
# keyboards.
if(BUILD_TESTING)
  add_test(NAME ansible_collection
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/ansible/collection.sh ${CMAKE_SOURCE_DIR}
            ${PROJECT_VERSION})
  set_tests_properties(ansible_collection PROPERTIES TIMEOUT 600 LABELS ansible)
  # The collection's own tests, as ansible-test runs them.
  add_test(NAME ansible_units
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/ansible/ansible_test.sh units ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR})
  set_tests_properties(ansible_units PROPERTIES TIMEOUT 360 LABELS ansible)
endif()
# The playbooks drive the programs as a whole, with timing-bound transfers
# across sshd: they run against the normal build; the sanitizer build checks
# the same programs through their own tests.
if(BUILD_TESTING AND NOT SETUP161_SANITIZE)
  add_test(NAME ansible_integration
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/ansible/integration.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR})
  set_tests_properties(ansible_integration PROPERTIES TIMEOUT 600 LABELS ansible
                       RESOURCE_LOCK pty SKIP_RETURN_CODE 77)
  add_test(NAME ansible_test_integration
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/ansible/ansible_test.sh integration ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR})
  set_tests_properties(ansible_test_integration PROPERTIES TIMEOUT 360 LABELS ansible
                       RESOURCE_LOCK pty)
endif()
